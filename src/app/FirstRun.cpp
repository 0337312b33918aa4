#include "app/FirstRun.h"

#include "credentials/PasswordDigest.h"
#include "memo/FontEncoding.h"
#include "memo/MainWindow.h"

QList<SeedRow> firstRunRows(const QRect& screen) {
    const int width = TForm_bwl::kDesignWidth;
    const int height = TForm_bwl::kDesignHeight;
    const FontFields font = encodeFont(FontSpec{}, 96);
    return {
        {QStringLiteral("用户表"),
         {{QStringLiteral("用户"), QStringLiteral("用户")},
          {QStringLiteral("密码"), PasswordDigest(QString())}}},
        {QStringLiteral("初始化"),
         {{QStringLiteral("Left"), screen.left() + std::max(0, (screen.width() - width) / 2)},
          {QStringLiteral("Top"), screen.top() + std::max(0, (screen.height() - height) / 2)},
          {QStringLiteral("W"), width},
          {QStringLiteral("H"), height},
          {QStringLiteral("day"), 31},
          {QStringLiteral("自动换行"), 1},
          {QStringLiteral("最前面"), 0},
          {QStringLiteral("Charset"), font.Charset},
          {QStringLiteral("Color"), font.Color},
          {QStringLiteral("Height"), font.Height},
          {QStringLiteral("Name"), font.Name},
          {QStringLiteral("Size"), font.Size},
          {QStringLiteral("Pitch"), font.Pitch},
          {QStringLiteral("fsBold"), font.fsBold},
          {QStringLiteral("fsItalic"), font.fsItalic},
          {QStringLiteral("fsUnderline"), font.fsUnderline},
          {QStringLiteral("fsStrikeout"), font.fsStrikeout},
          {QStringLiteral("索引"), QString()},
          {QStringLiteral("指针"), 0},
          {QStringLiteral("分组"), 1},
          {QStringLiteral("搜索字段"), QStringLiteral("综合")},
          {QStringLiteral("搜索内容"), QString()}}},
        {QStringLiteral("分组"),
         {{QStringLiteral("fz"), 0}, {QStringLiteral("分组"), QStringLiteral("全部")}}},
        {QStringLiteral("分组"),
         {{QStringLiteral("fz"), 1}, {QStringLiteral("分组"), QStringLiteral("默认")}}},
    };
}
