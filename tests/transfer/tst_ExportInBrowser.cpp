/*
 * Builds one HTML page with notesHtml from a fixed set of notes and checks what a headless
 * Chromium makes of it. initTestCase writes the page once into a temporary folder; the tests then
 * go through browse, which starts a new browser process with its own profile for each call. One
 * test reads the DOM back and compares headings, titles and bodies with the same notes run through
 * shown; the other looks at the screenshot and PDF the browser writes. Since notebook returns the
 * same notes on each call, page and expectations stay in step.
 */
#include <QtTest>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "transfer/NotesPage.h"

namespace {

QDateTime day(int y, int m, int d, QTime time = QTime(0, 0)) {
    return QDateTime(QDate(y, m, d), time);
}

// Notes as a user has them, and the awkward ones: markup, quotes, control characters, line
// breaks of every kind, a very long line.
ExportSet notebook() {
    // The last value of each note is an index into groups, or -1 for a note in no known group. No
    // note uses index 0, so the DOM test expects no section for that entry.
    ExportSet set;
    set.groups = {QStringLiteral("全部"), QStringLiteral("默认"), QStringLiteral("工作 & 学习"),
                  QStringLiteral("<旅行>")};
    const QString longLine = QString(400, QLatin1Char('x'));
    set.notes = {
        {QStringLiteral("周一例会"), day(2024, 5, 13),
         QStringLiteral("议程:\n一、上周进度\n二、本周计划\n\n散会后整理纪要。").toUtf8(), 2},
        {QStringLiteral("读书笔记《活着》"), day(2024, 5, 15, QTime(21, 40)),
         QStringLiteral("人是为了活着本身而活着,\r\n而不是为了活着之外的任何事物所活着。").toUtf8(),
         1},
        {QStringLiteral("<b id=\"evil\">粗体?</b> & \"引号\""), day(2024, 5, 16),
         QByteArray("<img src=x onerror=alert(1)><script>alert(2)</script>"), 1},
        {QString(), day(2024, 5, 17), QByteArray("没有标题的记录"), 1},
        {QStringLiteral("控制字符\x01\x1b尾"), QDateTime(),
         QByteArray("\x01\x7f|\ttab|\rCR|") + longLine.toUtf8(), 2},
        {QStringLiteral("两行\n标题"), day(2024, 6, 1), QByteArray(), 3},
        {QStringLiteral("分组已删除的记录"), day(2023, 12, 31), QByteArray("孤儿"), -1},
        {QStringLiteral("去杭州"), day(2024, 6, 8),
         QStringLiteral("西湖 → 灵隐寺 → 龙井村\n记得带伞。").toUtf8(), 3},
    };
    return set;
}

// A title or body as the page shows it: control characters in caret notation, every line
// break as one.
QString shown(QString text) {
    // The pair goes first: replacing a lone CR first would turn "\r\n" into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), '\n');
    QString out;
    for (const QChar c : text) {
        // Adding 0x40 gives the caret letter: 0x01 becomes ^A and 0x1B becomes ^[. Tab and line
        // feed stay as they are, and DEL needs its own case because 0x7F + 0x40 is no caret
        // letter.
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t'))
            out += QLatin1Char('^') + QChar(0x40 + c.unicode());
        else if (c.unicode() == 0x7F)
            out += QStringLiteral("^?");
        else
            out += c;
    }
    return out;
}

// Text of the serialised DOM back as text.
QString unescaped(QString html) {
    // "&amp;" must come last. Text that reads "&lt;" is serialised as "&amp;lt;", and undoing the
    // ampersand first would turn it into "<". Quotes need no step, because a browser leaves them
    // plain when it serialises text.
    return html.remove(QStringLiteral("<span class=\"control\">"))
        .remove(QStringLiteral("</span>"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&nbsp;"), QString(QChar(0xA0)))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

QStringList captures(const QString& html, const QString& pattern) {
    // Without this option "." stops at a line break, and titles or bodies of several lines would
    // not be found.
    const QRegularExpression re(pattern, QRegularExpression::DotMatchesEverythingOption);
    QStringList found;
    for (const auto& m : re.globalMatch(html)) found.append(unescaped(m.captured(1)));
    return found;
}

}  // namespace

// The exported HTML page opened in a real browser engine (headless Chromium): it holds every
// note once, in its group, with its text as written and no markup of the notes' own.
class tst_ExportInBrowser : public QObject {
    Q_OBJECT

    QString m_chromium;
    // Lives as long as the test object, so the page outlasts initTestCase, and goes with what the
    // browser wrote into it when the object is destroyed.
    QTemporaryDir m_dir;
    QString m_page;

    // Runs the browser on the page with `arguments`; its standard output.
    QByteArray browse(const QStringList& arguments) {
        // Declared before the process, so it is destroyed after it: the profile folder is still
        // there while the browser runs.
        QTemporaryDir profile;
        QProcess browser;
        browser.setProcessChannelMode(QProcess::SeparateChannels);
        browser.start(m_chromium,
                      QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                  "--no-first-run", "--disable-background-networking",
                                  "--disable-component-update", "--disable-sync",
                                  "--user-data-dir=" + profile.path()} +
                          arguments + QStringList{QUrl::fromLocalFile(m_page).toString()});
        // After three minutes the process is killed, and the second wait collects it before
        // QProcess is destroyed. The empty result then fails the caller's check on the DOM or on
        // the output file.
        if (!browser.waitForFinished(180000)) {
            browser.kill();
            browser.waitForFinished();
            qWarning("the browser did not finish");
            return {};
        }
        // A failing exit code is only reported, with the last 2000 bytes of the error output; the
        // callers judge by what the browser produced.
        if (browser.exitCode() != 0)
            qWarning("browser: %s", browser.readAllStandardError().right(2000).constData());
        return browser.readAllStandardOutput();
    }

private slots:
    void initTestCase() {
        m_chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        // A skip in initTestCase skips the other tests of the class too, so none of them runs
        // without a browser path.
        if (m_chromium.isEmpty())
            QSKIP("chromium is not installed (scripts/setup.sh --tests installs it)");
        QVERIFY(m_dir.isValid());
        m_page = m_dir.filePath(QStringLiteral("备忘录.html"));
        // The file is closed, and its data flushed, when this function returns, before a test
        // opens the page in the browser.
        QFile page(m_page);
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(notesHtml(notebook(), QStringLiteral("Tarvik备忘录 · 全部"),
                             QDateTime(QDate(2024, 6, 9), QTime(10, 30))));
    }

    void everyNoteShowsOnceInItsGroup() {
        const QString dom = QString::fromUtf8(browse({QStringLiteral("--dump-dom")}));
        // Guards the checks below that something is absent: they would pass on empty output from a
        // browser that failed.
        QVERIFY2(dom.contains(QStringLiteral("</html>")), qPrintable(dom.left(500)));
        const ExportSet set = notebook();
        QCOMPARE(dom.count(QStringLiteral("<article class=\"note\">")), set.notes.size());
        // Nothing of the notes became markup.
        QVERIFY(!dom.contains(QStringLiteral("<script")));
        QVERIFY(!dom.contains(QStringLiteral("<img")));
        QVERIFY(!dom.contains(QStringLiteral("<b id=")));

        // Sections in group order, the notes of no known group last, each note in its section
        // in the order given.
        QStringList titles, bodies;
        QStringList sections;
        // Builds the expected lists by walking the groups in page order and picking each group's
        // notes in list order. With notebook this puts the second note, of group 1, before the
        // first, of group 2.
        for (int group : {1, 2, 3, -1}) {
            sections.append(group < 0 ? QStringLiteral("未分组") : set.groups[group]);
            for (const ExportNote& note : set.notes) {
                if (note.group != group) continue;
                titles.append(note.title.isEmpty() ? QStringLiteral("（无标题）")
                                                   : shown(note.title));
                // A note without a body adds nothing here, so the page must leave out its body
                // element: 8 articles, but 7 bodies.
                if (!note.body.isEmpty()) bodies.append(shown(QString::fromUtf8(note.body)));
            }
        }
        QCOMPARE(captures(dom, QStringLiteral("<h2>(.*?)<small>")), sections);
        QCOMPARE(captures(dom, QStringLiteral("<h3[^>]*>(.*?)</h3>")), titles);
        QCOMPARE(captures(dom, QStringLiteral("<div class=\"body\">(.*?)</div>")), bodies);
        QVERIFY(dom.contains(QStringLiteral("2024-05-15 星期三 21:40")));
        // Two in the title with \x01 and \x1b, two in that note's body with \x01 and \x7f. The tab
        // and the lone CR in the body get no such span.
        QCOMPARE(dom.count(QStringLiteral("<span class=\"control\">")), 4);
    }

    // A picture of the page, to look at: kept where TARVIK_SCREENSHOT_DIR names, if set.
    void screenshotAndPrint() {
        const QString png = m_dir.filePath(QStringLiteral("page.png"));
        browse({QStringLiteral("--screenshot=") + png, QStringLiteral("--window-size=900,1500"),
                QStringLiteral("--hide-scrollbars")});
        QFile picture(png);
        QVERIFY(picture.open(QIODevice::ReadOnly));
        // These eight bytes are the PNG signature, so an empty or foreign file fails here.
        QVERIFY(picture.read(8) == QByteArray("\x89PNG\r\n\x1a\n"));
        const QString keep = qEnvironmentVariable("TARVIK_SCREENSHOT_DIR");
        if (!keep.isEmpty()) {
            // QFile::copy refuses to overwrite, so a picture from an earlier run has to go first.
            QFile::remove(QDir(keep).filePath(QStringLiteral("export-page.png")));
            QVERIFY(QFile::copy(png, QDir(keep).filePath(QStringLiteral("export-page.png"))));
        }

        const QString pdf = m_dir.filePath(QStringLiteral("page.pdf"));
        browse({QStringLiteral("--print-to-pdf=") + pdf, QStringLiteral("--no-pdf-header-footer")});
        QFile printed(pdf);
        QVERIFY(printed.open(QIODevice::ReadOnly));
        const QByteArray bytes = printed.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // PDF allows the key and its value with or without a blank between them.
        QVERIFY(bytes.contains("/Type /Page") || bytes.contains("/Type/Page"));
        if (!keep.isEmpty()) {
            QFile::remove(QDir(keep).filePath(QStringLiteral("export-page.pdf")));
            QFile::copy(pdf, QDir(keep).filePath(QStringLiteral("export-page.pdf")));
        }
    }
};

QTEST_MAIN(tst_ExportInBrowser)
#include "tst_ExportInBrowser.moc"
