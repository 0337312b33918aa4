/*
 * Derives the backup folder, the dated file names and the pattern that recognizes them from the
 * program's path; names and pattern share one stem, so they agree.
 */
#include "storage/BackupNames.h"

#include <QFileInfo>

namespace {

// The program's file name less its last three characters and a dot before them.
QString programStem(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    name.chop(3);
    if (name.endsWith(QLatin1Char('.'))) name.chop(1);
    return name;
}

}  // namespace

QString backupFolder(const QString& executablePath) {
    return QFileInfo(executablePath).absolutePath() + QStringLiteral("/backup");
}

QString backupFileName(const QString& executablePath, const QDate& day) {
    return programStem(executablePath) + QLatin1Char('-') + day.toString(Qt::ISODate) +
           QStringLiteral(".dat");
}

QRegularExpression backupNameForm(const QString& executablePath) {
    // Escaping keeps a dot or bracket in the program's name literal. Only digit counts are
    // checked: 2026-13-40 matches too, so the caller must validate the day.
    return QRegularExpression(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(programStem(executablePath)) +
        QStringLiteral("-([0-9]{4})-([0-9]{2})-([0-9]{2})\\.dat(-new[0-9]+)?")));
}
