/*
 * Pins the password digest in steps: raw bytes with a given salt, text converted to code page 936,
 * and both combined in PasswordDigest(). The fixed strings reveal a change that would stop stored
 * digests from matching. The last test checks the form of the result instead of exact values.
 */
#include <QtTest>

#include "credentials/PasswordDigest.h"

// Expected digests were worked out by hand from the algorithm with the example salt: output
// character i is the alphabet character at (S[i] + S[i+1] + S[21-i]) mod 62. For the empty
// text, i = 1 sums 'p' + 'q' + 'l' = 112 + 113 + 108 = 333, 333 mod 62 = 23: 'n'.
class tst_PasswordDigest : public QObject {
    Q_OBJECT
private slots:
    void digest_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("digest");
        QTest::newRow("empty: the salt alone") << QByteArray() << "nb74voil74YmtzqhXbcq";
        // Only S[21] comes from the salt. Position 20 sums 't' + 'p' + 'a' = 116 + 112 + 97 = 325,
        // 325 mod 62 = 15: 'f'.
        QTest::newRow("20 bytes: first salt letter in position 20 only")
            << QByteArray("abcdefghijklmnopqrst") << "123456789abcdefghijf";
        // S[21] is now 'u', so position 20 sums to 330, 330 mod 62 = 20: 'k'.
        QTest::newRow("21 bytes: salt ignored")
            << QByteArray("abcdefghijklmnopqrstu") << "123456789abcdefghijk";
        QTest::newRow("longer: bytes after the 21st ignored")
            << QByteArray("abcdefghijklmnopqrstuvwxyz0123") << "123456789abcdefghijk";
        // S[1] enters only the sums for positions 1 and 20, so this digest and the next differ
        // just there.
        QTest::newRow("letter case matters (upper)")
            << QByteArray("Password") << "s7oCinfmch7jln7lneRO";
        QTest::newRow("letter case matters (lower)")
            << QByteArray("password") << "Y7oCinfmch7jln7lneRk";
        // Position 1 sums 195 + 220 + 99 = 514, 514 mod 62 = 18: 'i'. Signed bytes would give -61
        // - 36 + 99 = 2.
        QTest::newRow("high bytes are unsigned")
            << QByteArray("\xc3\xdc\xc2\xeb\xb2\xe2\xca\xd4") << "inBv6Etach7j9NYijvQF";
    }
    void digest() {
        QFETCH(QByteArray, text);
        QFETCH(QString, digest);
        QCOMPARE(passwordDigest(text, "pqkaxolbrhicwzsnaqelt"), digest);
    }

    void chineseTextUsesCodePage936_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("digest");
        // The same bytes and digest as in the high bytes row above, now reached from text.
        QTest::newRow("four characters, eight bytes")
            << QStringLiteral("密码测试") << QByteArray("\xc3\xdc\xc2\xeb\xb2\xe2\xca\xd4")
            << "inBv6Etach7j9NYijvQF";
        QTest::newRow("ten characters fill positions 1 to 20")
            << QStringLiteral("你好世界一二三四五六")
            << QByteArray(
                   "\xc4\xe3\xba\xc3\xca\xc0\xbd\xe7\xd2\xbb\xb6\xfe\xc8\xfd\xcb\xc4\xce\xe5\xc1"
                   "\xf9")
            << "QMQJwqRlvT3I2pxKaONZ";
    }
    void chineseTextUsesCodePage936() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, digest);
        QCOMPARE(codePage936(text), bytes);
        QCOMPARE(PasswordDigest(text), digest);
    }

    void charactersTheCodePageLacksBecomeQuestionMarks() {
        // The emoji takes two UTF-16 units in a QString but must give one question mark.
        QCOMPARE(codePage936(QStringLiteral("a\U0001F600b")), QByteArray("a?b"));
        QCOMPARE(codePage936(QStringLiteral("é")), QByteArray("\xa8\xa6"));  // GBK has it
        QCOMPARE(codePage936(QStringLiteral("\u0E01")), QByteArray("?"));    // Thai: not in GBK
    }

    void digestIsTwentyAlphabetCharacters() {
        // Covers no bytes, one byte and 24 bytes, which is more than the 21 used.
        for (const QString& text :
             {QString(), QStringLiteral("x"), QStringLiteral("一二三四五六七八九十一二")}) {
            const QString digest = PasswordDigest(text);
            QCOMPARE(digest.size(), 20);
            for (QChar c : digest) QVERIFY(c.isDigit() || (c.isLetter() && c.unicode() < 128));
        }
    }
};

QTEST_APPLESS_MAIN(tst_PasswordDigest)
#include "tst_PasswordDigest.moc"
