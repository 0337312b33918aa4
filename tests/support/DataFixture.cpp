/*
 * Gives a test its own data file in a temporary folder and short ways to fill, read and open it.
 * The constructor creates the file, and the SQL helpers each go through connect, so they see what
 * other connections have committed and nothing those still hold back.
 */
#include "DataFixture.h"

#include <QtTest>

#include "Deployment.h"
#include "app/FirstRun.h"
#include "storage/Table.h"

QStringList viewColumn(const Table& table, const QString& field) {
    QStringList values;
    const int index = table.fieldIndex(field);
    for (int p = 0; p < table.viewSize(); ++p) values << table.viewValue(p, index).toString();
    return values;
}

DataFixture::DataFixture() {
    QVERIFY(m_dir.isValid());
    createDataFile(dataPath(), key(), firstRunRows(QRect(0, 0, 1024, 768)));
}

QString DataFixture::executablePath() const {
    // Only a path: the constructor puts no file there.
    return m_dir.filePath(QStringLiteral("tarvik.bin"));
}

QString DataFixture::dataPath() const {
    return m_dir.filePath(QStringLiteral("tarvik.dat"));
}

QByteArray DataFixture::key() {
    return QByteArray(deployment::kDatabasePassword);
}

// Passes the same first-run rows and key that the constructor made the file with.
MemoSetup DataFixture::setup() const {
    return {executablePath(), key(), firstRunRows(QRect(0, 0, 1024, 768))};
}

// The window works on files in this fixture's folder, so it should be gone before the fixture is.
std::unique_ptr<TForm_bwl> DataFixture::openWindow() const {
    return std::make_unique<TForm_bwl>(setup());
}

std::unique_ptr<Connection> DataFixture::connect() const {
    auto connection = std::make_unique<Connection>();
    connection->open(dataPath(), key());
    return connection;
}

void DataFixture::execute(const QString& sql, const QVariantList& params) const {
    // The temporary connection lasts until the end of this statement, so it is gone when the
    // helper returns.
    connect()->execute(sql, params);
}

QVariantList DataFixture::column(const QString& sql, const QVariantList& params) const {
    auto connection = connect();
    // Declared after the connection and so destroyed before it.
    Statement statement(*connection, sql);
    statement.bindAll(params);
    QVariantList values;
    while (statement.step()) values.append(statement.column(0));
    return values;
}

QVariant DataFixture::scalar(const QString& sql, const QVariantList& params) const {
    const QVariantList values = column(sql, params);
    // A query without rows gives an invalid QVariant.
    return values.isEmpty() ? QVariant() : values.first();
}

qint64 DataFixture::addNote(const QString& title, const QString& body, qint64 group,
                            const QString& date) const {
    auto connection = connect();
    // A null body is stored as NULL, an empty one as an empty text.
    connection->execute(
        QStringLiteral("INSERT INTO 备忘录 (日期, 标题, 内容, 分组, 筛选) VALUES (?,?,?,?,0)"),
        {date, title, body.isNull() ? QVariant() : QVariant(body), group});
    // SQLite keeps the last rowid for each connection, so this must run on the one that inserted.
    Statement rowid(*connection, QStringLiteral("SELECT last_insert_rowid()"));
    rowid.step();
    return rowid.columnInt(0);
}

void DataFixture::setSetting(const QString& field, const QVariant& value) const {
    // A column name cannot be bound, so it goes into the text and must be a plain name. Without a
    // WHERE the value reaches every row.
    execute(QStringLiteral("UPDATE 初始化 SET \"%1\"=?").arg(field), {value});
}
