#pragma once

#include <QDate>
#include <QRegularExpression>
#include <QString>

// Where the daily backups lie and what they are called: a folder "backup" beside the program,
// one file a day, named from the program and the day: tarvik.bin keeps
// backup/tarvik-2026-12-16.dat.

QString backupFolder(const QString& executablePath);
// The program's file name less its last three characters and a dot before them, then the day:
// tarvik.bin gives tarvik-2026-12-16.dat.
QString backupFileName(const QString& executablePath, const QDate& day);
// Matches exactly the names that backupFileName() gives, capturing the day's year, month and
// day (1 to 3); and such a name with the ending of a copy still being written under it (see
// DataFileCopy), which it captures as 4.
QRegularExpression backupNameForm(const QString& executablePath);
