#include <QtTest>

#include <cstdio>

#include <QDirIterator>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QStringEncoder>

#include <sqlite3.h>
#include <unistd.h>

#include "DataFixture.h"
#include "Deployment.h"
#include "FaultyStorage.h"
#include "StoredRows.h"
#include "TestDesktop.h"
#include "bound/BoundMemo.h"
#include "credentials/ChangePasswordDialog.h"
#include "credentials/LoginDialog.h"
#include "credentials/PasswordDigest.h"
#include "storage/Compaction.h"
#include "storage/DataError.h"

namespace {

// Texts no file, box or log may hold in the clear, by name.
const QString kNoteTitle = QStringLiteral("绝密标题Zebra42");
const QString kNoteBody = QStringLiteral("这是一段独特的正文 Quokka-7781 只应加密保存");
const QString kAccountPassword = QStringLiteral("Pw秘密7x");

// The forms a text may take in a file: UTF-8, UTF-16 and code page 936.
QList<QByteArray> encodings(const QString& text) {
    QStringEncoder gbk("GBK");
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return {text.toUtf8(), utf16, gbk.encode(text)};
}

struct Secret {
    QString name;
    QList<QByteArray> forms;
};

QList<Secret> secrets() {
    return {{QStringLiteral("database password"), encodings(deployment::kDatabasePassword)},
            {QStringLiteral("digest salt"), encodings(deployment::kDigestSalt)},
            {QStringLiteral("account password"), encodings(kAccountPassword)}};
}

// The names of the secrets that `bytes` holds in any form.
QStringList found(const QByteArray& bytes, const QList<Secret>& among) {
    QStringList names;
    for (const Secret& secret : among)
        for (const QByteArray& form : secret.forms)
            if (!form.isEmpty() && bytes.contains(form)) {
                names << secret.name;
                break;
            }
    return names;
}

// Every file under `folder`, with what it holds of `among`.
QStringList foundInFiles(const QString& folder, const QList<Secret>& among) {
    QStringList hits;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        for (const QString& name : found(file.readAll(), among))
            hits << QFileInfo(file).fileName() + QStringLiteral(": ") + name;
    }
    return hits;
}

QStringList g_log;  // every message given to Qt's logging while a test listens

void keepMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
    g_log << QString::fromUtf8(context.category ? context.category : "") + QLatin1Char(' ') +
                 message;
}

// Sends the process's standard error to a file while it lives, for whatever the engine, Qt or
// the program might print there.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const QString& path) {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        m_file = std::fopen(path.toLocal8Bit().constData(), "w");
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StandardErrorCapture() {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        std::fclose(m_file);
    }

private:
    int m_saved;
    std::FILE* m_file;
};

}  // namespace

// The database password, the digest salt and the account's password never show in a box, a
// log line or any file the program writes (only the program itself holds the first two); the
// account's password is stored only as its digest; and the data file holds no note in the
// clear.
class tst_Secrets : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_desktop;
    QTemporaryDir m_temporary;  // the temporary folder of everything the tests run
    QString m_previousTemporary;

    // A session of a user who writes a note, sets a password, logs in wrongly and rightly,
    // and compacts the notebook.
    void useTheProgram(const DataFixture& file) {
        auto window = file.openWindow();
        QVERIFY(window->isConnected());
        window->Button_zj->click();
        window->ADOTable_bwl.setValue(QStringLiteral("标题"), kNoteTitle);
        window->DBMemo_nr->setPlainText(kNoteBody);
        window->Button_bc->click();
        {
            TForm_xgmm dialog(window->ADOTable_yhb);
            dialog.Edit_jmm->setText(QStringLiteral("wrong"));  // refused first
            dialog.Button_dl->click();
            dialog.Edit_jmm->setText(QString());
            dialog.Edit_xmm->setText(kAccountPassword);
            dialog.Edit_qrxmm->setText(kAccountPassword);
            dialog.Button_dl->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        window->Button_ys->click();
        window.reset();

        window = file.openWindow();
        auto* login = new TForm_dl(window->ADOTable_yhb, window.get());
        for (const QString& attempt :
             {QStringLiteral("a"), kAccountPassword.left(5), kAccountPassword + QLatin1Char('x'),
              QStringLiteral("b"), kAccountPassword}) {
            login->Edit_mm->setText(attempt);
            login->Button_dl->click();
        }
        QVERIFY(window->isVisible());
        window->close();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_temporary.isValid());
        m_previousTemporary = qEnvironmentVariable("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_temporary.path()));
    }
    void cleanupTestCase() {
        qputenv("TMPDIR", QFile::encodeName(m_previousTemporary));
        // Whatever the program, Qt and the engine left in the temporary folder.
        const QStringList hits = foundInFiles(m_temporary.path(), secrets());
        QVERIFY2(hits.isEmpty(), qPrintable(hits.join(QLatin1Char('\n'))));
    }
    void init() { m_desktop = std::make_unique<TestDesktop>(); }
    void cleanup() {
        setCompactionFaultHook(nullptr);
        m_desktop.reset();
    }

    void theFileHoldsNothingInTheClear_data() {
        QTest::addColumn<bool>("plainCopy");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("the data file") << false << QStringList();
        // What a build linked to plain SQLite would write: the same test finds the note.
        QTest::newRow("a plain copy of it")
            << true << QStringList{QStringLiteral("note title"), QStringLiteral("note body")};
    }
    void theFileHoldsNothingInTheClear() {
        QFETCH(bool, plainCopy);
        QFETCH(QStringList, expected);
        DataFixture file;
        useTheProgram(file);
        QString scanned = file.folder();
        QTemporaryDir plainFolder;
        if (plainCopy) {
            auto connection = file.connect();
            connection->execute(QStringLiteral("ATTACH DATABASE ?1 AS plain KEY ''"),
                                {plainFolder.filePath(QStringLiteral("plain.db"))});
            Statement exporter(*connection, QStringLiteral("SELECT sqlcipher_export('plain')"));
            exporter.step();
            scanned = plainFolder.path();
        }
        QList<Secret> among = secrets();
        among += {{QStringLiteral("note title"), encodings(kNoteTitle)},
                  {QStringLiteral("note body"), encodings(kNoteBody)},
                  {QStringLiteral("password digest"), encodings(PasswordDigest(kAccountPassword))}};
        QStringList names;
        for (const QString& hit : foundInFiles(scanned, among))
            names << hit.section(QStringLiteral(": "), 1);
        names.removeDuplicates();
        if (plainCopy) names.removeAll(QStringLiteral("password digest"));
        QCOMPARE(names, expected);
        if (!plainCopy) {
            // Nothing else lies beside the data file once the program is closed.
            QCOMPARE(QDir(file.folder()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("tarvik.dat")});
        }
    }

    void theAccountPasswordIsStoredOnlyAsItsDigest() {
        DataFixture file;
        useTheProgram(file);
        const auto tables = readAllTables(file.dataPath(), DataFixture::key());
        QStringList holding;
        for (auto table = tables.cbegin(); table != tables.cend(); ++table)
            for (const StoredRow& row : table.value())
                for (const QString& value : row)
                    for (const Secret& secret : secrets())
                        if (!found(value.toUtf8(), {secret}).isEmpty())
                            holding << table.key() + QStringLiteral(": ") + secret.name;
        QVERIFY2(holding.isEmpty(), qPrintable(holding.join(QLatin1Char('\n'))));
        QCOMPARE(tables[QStringLiteral("用户表")].value(0).value(1),
                 PasswordDigest(kAccountPassword));
    }

    void noBoxOrLogShowsASecret() {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        g_log.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
        const QString errorOutput = m_temporary.filePath(QStringLiteral("stderr.txt"));
        {
            StandardErrorCapture capture(errorOutput);
            DataFixture file;
            useTheProgram(file);
            auto window = file.openWindow();
            // Failures that reach the error box: a compaction that cannot replace the file,
            // a disk that fails under a post, and files that do not open.
            setCompactionFaultHook([](CompactionStep step) {
                if (step == CompactionStep::Replace)
                    throw DataError(QStringLiteral("Could not replace the data file"));
            });
            window->Button_ys->click();
            setCompactionFaultHook(nullptr);
            window.reset();
            {
                FaultyStorage storage;
                window = file.openWindow();
                window->Button_zj->click();
                storage.failAt(FaultyStorage::Write, 1, SQLITE_IOERR);
                window->DBMemo_nr->setPlainText(QStringLiteral("写不进去"));
                window->Button_bc->click();
                window.reset();
            }
            {
                QFile data(file.dataPath());
                QVERIFY(data.open(QIODevice::ReadWrite));
                data.seek(2000);
                data.write(QByteArray(64, 'x'));  // a damaged page
            }
            MemoSetup setup = file.setup();
            window = std::make_unique<TForm_bwl>(setup);
            window.reset();
            setup.databaseKey = "another key";
            window = std::make_unique<TForm_bwl>(setup);
            QVERIFY(!window->isConnected());
        }
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());

        QVERIFY(m_desktop->errors.size() >= 3);
        QVERIFY(m_desktop->messages.size() >= 3);
        QStringList shown = m_desktop->errors;
        for (const TestDesktop::Message& message : m_desktop->messages)
            shown << message.caption + QLatin1Char(' ') + message.text;
        QFile captured(errorOutput);
        QVERIFY(captured.open(QIODevice::ReadOnly));
        const QList<std::pair<QString, QByteArray>> places{
            {QStringLiteral("boxes"), shown.join(QLatin1Char('\n')).toUtf8()},
            {QStringLiteral("log"), g_log.join(QLatin1Char('\n')).toUtf8()},
            {QStringLiteral("standard error"), captured.readAll()}};
        for (const auto& [place, text] : places)
            QVERIFY2(found(text, secrets()).isEmpty(),
                     qPrintable(place + QStringLiteral(": ") + found(text, secrets()).join(", ")));
    }

    void theRunningProgramPrintsNoSecret() {
        QTemporaryDir folder;
        const QString program = folder.filePath(QStringLiteral("tarvik.bin"));
        QVERIFY(QFile::copy(QStringLiteral(TARVIK_PROGRAM), program));
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray output;
        connect(&process, &QProcess::readyRead, this, [&] { output += process.readAll(); });
        process.start(program, {});
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.filePath(QStringLiteral("tarvik.dat"))),
                                 30000);
        // Fonts matched after the file is there: the opened window is being painted.
        const qsizetype opened = output.size();
        QTRY_VERIFY_WITH_TIMEOUT(output.indexOf("qt.text.font.match", opened) >= 0, 30000);
        process.kill();
        process.waitForFinished();
        output += process.readAll();
        QVERIFY2(found(output, secrets()).isEmpty(),
                 qPrintable(found(output, secrets()).join(", ")));
        QCOMPARE(foundInFiles(folder.path(), secrets()).filter(QStringLiteral("tarvik.dat")),
                 QStringList());
    }
};

QTEST_MAIN(tst_Secrets)
#include "tst_Secrets.moc"
