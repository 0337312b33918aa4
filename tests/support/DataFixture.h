#pragma once

#include <memory>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

#include "memo/MainWindow.h"
#include "storage/Connection.h"
#include "storage/DataFile.h"

class Table;

// The values of `field` in every row of the cursor's view, as text, top to bottom.
QStringList viewColumn(const Table& table, const QString& field);

// A data file in a fresh temporary folder, beside a program path as the real program has it.
class DataFixture {
public:
    // Creates the data file with the program's first-run rows (account without password,
    // groups "全部" (key 0) and "默认" (key 1), settings for a design-size window).
    DataFixture();

    QString folder() const { return m_dir.path(); }
    QString executablePath() const;  // <folder>/tarvik.bin
    QString dataPath() const;        // <folder>/tarvik.dat
    static QByteArray key();

    MemoSetup setup() const;
    // A new main window on this data file, created as the program creates it (hidden).
    std::unique_ptr<TForm_bwl> openWindow() const;

    // A fresh connection of its own, to prove what reached the file.
    std::unique_ptr<Connection> connect() const;
    // Runs one statement on a connection of its own.
    void execute(const QString& sql, const QVariantList& params = {}) const;
    // The first column of every row of a query, read through a fresh connection.
    QVariantList column(const QString& sql, const QVariantList& params = {}) const;
    QVariant scalar(const QString& sql, const QVariantList& params = {}) const;

    // Adds a note directly; returns its rowid.
    qint64 addNote(const QString& title, const QString& body, qint64 group,
                   const QString& date = QStringLiteral("2024-05-17T00:00:00")) const;
    void setSetting(const QString& field, const QVariant& value) const;

private:
    QTemporaryDir m_dir;
};
