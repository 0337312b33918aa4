/*
 * Lists the seed rows as table names with field and value pairs; nothing is written here.
 */
#include "app/FirstRun.h"

#include "credentials/PasswordDigest.h"
#include "memo/SettingsRow.h"
#include "storage/AllGroups.h"

QList<SeedRow> firstRunRows(const QRect& screen) {
    // The blank password passes through PasswordDigest like a typed one, so the field holds a
    // digest.
    return {
        {QStringLiteral("用户表"),
         {{QStringLiteral("用户"), QStringLiteral("用户")},
          {QStringLiteral("密码"), PasswordDigest(QString())}}},
        {SettingsRow::kTable, SettingsRow::forNewFile(screen).fieldValues()},
        {QStringLiteral("分组"), {{QStringLiteral("fz"), 0}, {QStringLiteral("分组"), kAllGroups}}},
        {QStringLiteral("分组"),
         {{QStringLiteral("fz"), 1}, {QStringLiteral("分组"), QStringLiteral("默认")}}},
    };
}
