#include <QtTest>

#include <stdexcept>

#include "DataFixture.h"
#include "StoredRows.h"
#include "app/FirstRun.h"
#include "storage/Compaction.h"
#include "storage/DataError.h"
#include "storage/DataFile.h"

namespace {

// The notes' titles and bodies in stored order, read through a connection of their own.
QStringList notesIn(const QString& path, const QByteArray& key) {
    Connection connection;
    connection.open(path, key);
    QStringList notes;
    for (const StoredRow& row : storedRows(
             connection, QStringLiteral("SELECT 标题 || '|' || 内容 FROM 备忘录 ORDER BY rowid")))
        notes.append(row.value(0));
    return notes;
}

}  // namespace

// Compaction of the data file on its own: the copy, its key, and the step that follows it.
class tst_Compaction : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFixture> m_fixture;
    QString m_path;
    QString m_temporary;
    QByteArray m_key;
    QStringList m_notes;  // what the file holds before compaction
    qint64 m_size = 0;    // its size then

    // A data file keyed with `key` whose deleted long notes leave most of it free.
    void makeFile(const QByteArray& key) {
        m_fixture = std::make_unique<DataFixture>();
        m_key = key;
        m_path = m_fixture->folder() + QStringLiteral("/notes.dat");
        m_temporary = m_fixture->folder() + QStringLiteral("/notes.da_");
        createDataFile(m_path, m_key, firstRunRows(QRect(0, 0, 1024, 768)));
        Connection connection;
        connection.open(m_path, m_key);
        connection.transaction([&] {
            for (int i = 0; i < 40; ++i)
                connection.execute(
                    QStringLiteral("INSERT INTO 备忘录 (标题, 内容, 分组) VALUES (?, ?, ?)"),
                    {QStringLiteral("笔记%1").arg(i),
                     QStringLiteral("正文%1 ").arg(i).repeated(i % 2 ? 2000 : 3), i % 2 ? 9 : 1});
        });
        connection.execute(QStringLiteral("DELETE FROM 备忘录 WHERE 分组 = 9"));
        connection.close();
        m_notes = notesIn(m_path, m_key);
        m_size = QFileInfo(m_path).size();
    }

private slots:
    void cleanup() { m_fixture.reset(); }

    // The copy takes the data file's key, whether that is a password the engine derives the
    // key from or a key given as such; nothing else opens it.
    void theCompactedFileKeepsItsKeyAndEveryNote_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("password") << DataFixture::key();
        QTest::newRow("raw key") << rawTestKey();
    }
    void theCompactedFileKeepsItsKeyAndEveryNote() {
        QFETCH(QByteArray, key);
        makeFile(key);
        compactDataFile(m_path, m_temporary, m_key);
        QVERIFY(QFileInfo(m_path).size() < m_size / 4);
        QVERIFY(!QFileInfo::exists(m_temporary));
        QCOMPARE(notesIn(m_path, m_key), m_notes);
        QCOMPARE(integrityCheck(m_path, m_key), QStringLiteral("ok"));
        const QByteArray other = key == rawTestKey() ? DataFixture::key() : rawTestKey();
        QVERIFY_THROWS_EXCEPTION(DataError, notesIn(m_path, other));
    }

    // The step after the copy finds it in the data file's place, every note in it, and the
    // temporary file gone; compaction returns only after it.
    void theNextStepRunsOnTheCompactedFile() {
        makeFile(DataFixture::key());
        bool ran = false;
        qint64 progressed = -1;
        compactDataFile(
            m_path, m_temporary, m_key,
            [&](qint64 done, qint64 total) { progressed = done - total; },
            [&] {
                QCOMPARE(progressed, 0);  // told it was done before
                QVERIFY(!QFileInfo::exists(m_temporary));
                QVERIFY(QFileInfo(m_path).size() < m_size / 4);
                QCOMPARE(notesIn(m_path, m_key), m_notes);
                ran = true;
            });
        QVERIFY(ran);
    }

    // A step after the copy that fails reports its failure; the compaction stands.
    void aFailingNextStepLeavesTheCompactionDone() {
        makeFile(DataFixture::key());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 compactDataFile(m_path, m_temporary, m_key, {}, [] {
                                     throw std::runtime_error("the notes could not be read");
                                 }));
        QVERIFY(QFileInfo(m_path).size() < m_size / 4);
        QVERIFY(!QFileInfo::exists(m_temporary));
        QCOMPARE(notesIn(m_path, m_key), m_notes);
    }
};

QTEST_MAIN(tst_Compaction)
#include "tst_Compaction.moc"
