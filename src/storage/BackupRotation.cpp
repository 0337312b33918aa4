#include "storage/BackupRotation.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QRegularExpression>

#include "storage/BackupNames.h"

QStringList backupsToRemove(const QString& executablePath, const QStringList& names,
                            const QDate& today, int keep) {
    const QRegularExpression form = backupNameForm(executablePath);
    std::vector<std::pair<QDate, QString>> backups;
    QStringList remove;
    for (const QString& name : names) {
        const QRegularExpressionMatch match = form.match(name);
        if (!match.hasMatch()) continue;
        const QDate day(match.captured(1).toInt(), match.captured(2).toInt(),
                        match.captured(3).toInt());
        // A day after today is no day the program has seen: a clock set wrong, or a folder
        // copied from elsewhere, named it. Such files neither go nor push real ones out.
        if (!day.isValid() || day > today) continue;
        if (!match.captured(4).isEmpty()) {
            // Today's may be another running copy's, still being written.
            if (day != today) remove << name;
        } else if (day != today) {
            backups.emplace_back(day, name);
        }
    }
    std::sort(backups.begin(), backups.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    const size_t others = size_t(std::max(0, keep - 1));
    for (size_t i = others; i < backups.size(); ++i) remove << backups[i].second;
    remove.sort();
    return remove;
}
