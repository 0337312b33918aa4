#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

class Connection;

// A row written into a new data file: its table and the values of its fields.
struct SeedRow {
    QString table;
    QVariantMap values;
};

// Creates the data file at `path`, keyed with `key`, holding every table of the program and
// the given first rows. The file is built under a temporary name beside it and renamed into
// place, so no half-made file ever stands under the data file's name.
void createDataFile(const QString& path, const QByteArray& key, const QList<SeedRow>& seed);

// Opens the data file at `path`, creating it first (with `seed`) when no file stands there.
// A file that exists but does not open is reported as a DataError and left as it is.
void openDataFile(Connection& connection, const QString& path, const QByteArray& key,
                  const QList<SeedRow>& seed);
