#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// Of the file names found in the backup folder, those to delete: the backups beyond the newest
// `keep` (by the day in their names; `today`'s is always kept), and copies that a start of an
// earlier day left unfinished. Only names of exactly the forms the program gives are chosen.
// Names dated after `today` are never chosen and do not count toward `keep`.
QStringList backupsToRemove(const QString& executablePath, const QStringList& names,
                            const QDate& today, int keep);
