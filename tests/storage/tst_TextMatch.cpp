/*
 * Checks the contains rule twice for each case: as textContains on UTF-8 bytes, then as the SQL
 * function contains. rule_data fills the table of haystack, needle and expected answer, and QtTest
 * runs rule once for each row of it. The row loop shares one data file and connection, while the
 * NULL and long-needle tests stand outside the table.
 */
#include <QtTest>

#include "DataFixture.h"
#include "storage/Connection.h"
#include "storage/TextMatch.h"

// The one contains rule, in memory and as the SQL function, case by case.
class tst_TextMatch : public QObject {
    Q_OBJECT
private slots:
    void rule_data() {
        QTest::addColumn<QString>("haystack");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("contained");
        QTest::newRow("empty needle, empty text") << ""
                                                  << "" << true;
        QTest::newRow("empty needle") << "abc"
                                      << "" << true;
        QTest::newRow("needle longer") << "ab"
                                       << "abc" << false;
        QTest::newRow("Chinese") << "今天的会议纪要"
                                 << "会议" << true;
        // The first character of the needle is found and the second is not, so a partial match
        // must not count.
        QTest::newRow("Chinese absent") << "今天的会议纪要"
                                        << "会仪" << false;
        QTest::newRow("letters, other case") << "Meeting Notes"
                                             << "NOTES" << true;
        QTest::newRow("letters only, absent") << "Meeting Notes"
                                              << "notez" << false;
        QTest::newRow("single letter") << "xyz"
                                       << "Y" << true;
        QTest::newRow("letters around an anchor") << "see the Q3-Plan now"
                                                  << "q3-plan" << true;
        // The hyphen at index 2 fits the needle up to its last letter, m against n. The search has
        // to go on to the hyphen at index 10, where the whole needle fits.
        QTest::newRow("anchor found, letters differ") << "q3-plam q3-plan"
                                                      << "Q3-PLAN" << true;
        QTest::newRow("anchor at the very start") << "-x"
                                                  << "-X" << true;
        // The text's only hyphen is at index 2, and a match from there would need two more letters
        // past the end.
        QTest::newRow("anchor too near the end") << "ab-"
                                                 << "-ab" << false;
        QTest::newRow("mixed Chinese and letters") << "备忘录Memo 2.0"
                                                   << "录memo" << true;
        QTest::newRow("quote") << "it's"
                               << "T'S" << true;
        // As a LIKE pattern this needle would match any text.
        QTest::newRow("percent is literal") << "50 off"
                                            << "%" << false;
        QTest::newRow("underscore is literal") << "ab"
                                               << "_" << false;
        QTest::newRow("brackets") << "x[y]z"
                                  << "[Y]" << true;
        QTest::newRow("backslash") << "C:\\Temp"
                                   << "c:\\t" << true;
        // The text has blanks and an a, but no blank before the a. Trimming the needle would
        // wrongly find it.
        QTest::newRow("blanks count") << "a  b"
                                      << " a" << false;
        // The four letters after the accented one do fold, so only É against é decides the answer.
        QTest::newRow("only the Latin A-Z fold") << "École"
                                                 << "éCOLE" << false;
        QTest::newRow("full-width letters match only themselves") << "ＡＢＣ"
                                                                  << "ａｂｃ" << false;
        // The match stands at the very end, after starts that agree on three letters and fail on
        // the fourth.
        QTest::newRow("repeated partial matches") << "aaaaaaaaab"
                                                  << "AAAB" << true;
        // From index 0 four letters agree and the fifth fails; the match starts at index 2, inside
        // that failed attempt. Skipping all the letters compared would miss it.
        QTest::newRow("overlap") << "abababc"
                                 << "ABABC" << true;
    }
    void rule() {
        QFETCH(QString, haystack);
        QFETCH(QString, needle);
        QFETCH(bool, contained);
        // Named arrays, because textContains gets only pointers and byte counts into them. The
        // counts are UTF-8 bytes, not characters.
        const QByteArray h = haystack.toUtf8();
        const QByteArray n = needle.toUtf8();
        QCOMPARE(textContains({h.constData(), size_t(h.size())}, {n.constData(), size_t(n.size())}),
                 contained);

        // The statements' function agrees.
        static DataFixture file;
        // Both statics are made by the first row that gets here and kept for later rows. They are
        // destroyed in reverse order, so the connection goes before the folder its file is in.
        static auto connection = file.connect();
        Statement statement(*connection, QStringLiteral("SELECT contains(?, ?)"));
        statement.bindAll({haystack, needle});
        QVERIFY(statement.step());
        QCOMPARE(statement.columnInt(0) != 0, contained);
    }

    void nullContainsNothing() {
        DataFixture file;
        // An empty needle is in every text, even an empty one, but NULL is not a text.
        QCOMPARE(file.scalar("SELECT contains(NULL, '')").toInt(), 0);
        QCOMPARE(file.scalar("SELECT contains('x', NULL)").toInt(), 0);
    }

    void longNeedles() {
        // The needle has 601 bytes, its one hyphen at index 300, and starts at index 1 of the
        // text. The cases of the letters differ on both sides of the hyphen.
        const QByteArray needle = QByteArray(300, 'A') + "-" + QByteArray(300, 'b');
        const QByteArray text = "x" + needle.toLower() + "y";
        QVERIFY(textContains({text.constData(), size_t(text.size())},
                             {needle.constData(), size_t(needle.size())}));
        // The same at length without any byte but letters, so there is no hyphen to search for.
        const QByteArray letters = QByteArray(400, 'Q');
        const QByteArray lower = letters.toLower();
        QVERIFY(textContains({lower.constData(), size_t(lower.size())},
                             {letters.constData(), size_t(letters.size())}));
    }
};

QTEST_MAIN(tst_TextMatch)
#include "tst_TextMatch.moc"
