// Writes a small notebook of everyday Chinese notes beside a program path, as the program's own
// first start would write it plus the notes, for the picture in the README (docs/screenshot.sh).
// Usage: tarvik_sample_notebook <path of the program>
#include <cstdio>

#include <QCoreApplication>
#include <QFileInfo>

#include "Deployment.h"
#include "app/FirstRun.h"
#include "storage/DataError.h"
#include "storage/DataFile.h"
#include "storage/DataFilePath.h"

namespace {

// The pointers refer to string literals, so they stay valid for the whole run.
struct Note {
    // Year, month and day with leading zeros; main appends the time, so 2026-11-18 is stored as
    // 2026-11-18T00:00:00.
    const char* date;
    const char* title;
    // The fz number of a group that main adds: 2 is 工作, 3 is 生活, 4 is 读书.
    int group;
    const char* body;
};

const Note kNotes[] = {
    {"2026-11-18", "装修预算", 3,
     "地板 1.2 万\n橱柜 8000\n灯具 3000\n合计约 2.3 万，比预算多两千。"},
    {"2026-11-22", "年终总结提纲", 2,
     "一、全年完成的项目\n二、遇到的问题和解决办法\n三、明年的计划\n四、培训和学习"},
    {"2026-11-25", "红烧肉做法", 3,
     "五花肉切块焯水，冰糖小火炒出糖色，下肉翻炒上色，加生抽、老抽、料酒和热水，"
     "小火炖一个小时，最后大火收汁。"},
    {"2026-11-27", "本周背的单词", 4, "persevere 坚持\ncurious 好奇的\nharvest 收获"},
    {"2026-11-30", "想读的书", 4,
     "《活着》 余华\n《围城》 钱锺书\n《三体》 刘慈欣\n《平凡的世界》 路遥\n《红楼梦》 曹雪芹"},
    {"2026-12-01", "出差报销", 2, "高铁票 553 元，酒店两晚 760 元，发票已交财务。"},
    {"2026-12-03", "《平凡的世界》读书笔记", 4,
     "孙少平在黄原揽工的那一段写得最动人：日子再苦，他也没有放下读书。\n\n"
     "“生活不能等待别人来安排，要自己去争取和奋斗。”"},
    {"2026-12-08", "项目进度", 2,
     "登录模块已完成，搜索功能还差按组过滤。\n数据导出下周开始做，先写测试。"},
    {"2026-12-05", "健身计划", 3, "周一、三、五晚上跑步五公里，周末去游泳。"},
    {"2026-12-10", "体检预约", 3,
     "12 月 28 日上午 8:30，空腹。\n地点：市第一人民医院体检中心三楼。"},
    {"2026-12-12", "给小明的生日礼物", 3, "他最近迷上了天文，买一本星图和一个小望远镜。"},
    {"2026-12-15", "周末采购清单", 3,
     "鸡蛋 两盒\n西红柿、土豆、青椒\n大米 十斤\n洗衣液\n给妈妈买降压药（记得带医保卡）"},
    {"2026-12-16", "周一例会要点", 2,
     "1. 年终总结下周五前交给王经理。\n"
     "2. 新版本的测试安排在 12 月 20 日，小李负责回归测试。\n"
     "3. 客户回访名单由小张整理，月底前打完电话。\n\n"
     "会后把会议纪要发到群里，顺便提醒大家填写加班登记表。"},
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <path of the program>\n", argv[0]);
        return 2;
    }
    // A relative argument is resolved against the current folder first.
    const QString data =
        dataFilePath(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath());
    // A QCoreApplication has no screen to measure, so the area is fixed and the result does not
    // depend on the display.
    QList<SeedRow> rows = firstRunRows(QRect(0, 0, 1024, 768));
    for (SeedRow& row : rows) {
        if (row.table != QStringLiteral("初始化")) continue;
        // Every note, newest first, the newest one open; the window near the screen's corner.
        row.values[QStringLiteral("分组")] = 0;
        // A column and a direction, as in ORDER BY. It makes the order of kNotes irrelevant:
        // 2026-12-08 stands before 2026-12-05 there.
        row.values[QStringLiteral("索引")] = QStringLiteral("日期 DESC");
        row.values[QStringLiteral("Left")] = 24;
        row.values[QStringLiteral("Top")] = 24;
    }
    const QString groups[] = {QStringLiteral("工作"), QStringLiteral("生活"),
                              QStringLiteral("读书")};
    // The numbers follow the order of the array, i + 2 giving 2, 3 and 4. Reordering the names
    // would move the notes to other groups, since kNotes refers to groups by number.
    for (int i = 0; i < 3; ++i)
        rows.append({QStringLiteral("分组"),
                     {{QStringLiteral("fz"), i + 2}, {QStringLiteral("分组"), groups[i]}}});
    for (const Note& note : kNotes)
        rows.append({QStringLiteral("备忘录"),
                     {{QStringLiteral("日期"), QString::fromUtf8(note.date) + "T00:00:00"},
                      {QStringLiteral("标题"), QString::fromUtf8(note.title)},
                      {QStringLiteral("分组"), note.group},
                      {QStringLiteral("筛选"), 0},
                      {QStringLiteral("内容"), QString::fromUtf8(note.body)}}});
    try {
        // An existing notebook is never overwritten: the throw lands in the handler below, which
        // prints the message and ends with 1, like a failure to create the file. Wrong usage ends
        // with 2.
        if (QFileInfo::exists(data)) throw DataError(QStringLiteral("'%1' exists").arg(data));
        createDataFile(data, QByteArray(deployment::kDatabasePassword), rows);
    } catch (const DataError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
