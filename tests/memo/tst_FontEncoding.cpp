/*
 * Checks how a note font turns into settings-row fields and back, and how it passes through Qt's
 * own font and colour classes. Each _data slot fills a table and QtTest runs the slot of the same
 * name once per row, so a new case is a new row. A round trip goes through encodeFont, then
 * restoreFont onto a starting font, with whole points as the stored size; heights therefore change
 * by rounding, and the expected values allow for that. The slots share no state and can run in any
 * order.
 */
#include <QtTest>

#include <limits>

#include <QFontInfo>

#include "memo/FontEncoding.h"

// The data tables carry both types as columns, which needs them known to Qt's meta-type system.
// The macro specialises a Qt template, so it has to stay outside the unnamed namespace.
Q_DECLARE_METATYPE(FontSpec)
Q_DECLARE_METATYPE(FontFields)

namespace {

// Fills FontFields by position. The four styles are all strings, so two of them swapped would
// still compile; a set style holds its own name, such as "fsBold", and an unset one is empty.
FontFields fields(int charset, qint64 color, int height, const QString& name, int size,
                  const QString& pitch, const QString& bold, const QString& italic,
                  const QString& underline, const QString& strikeout) {
    return {charset, color, height, name, size, pitch, bold, italic, underline, strikeout};
}

// Compares by converted value, so an absent number equals 0 and absent text equals empty text. A
// failing QCOMPARE returns from this helper only: the calling test is marked failed but runs on.
void compareFields(const FontFields& actual, const FontFields& expected) {
    QCOMPARE(actual.Charset.toLongLong(), expected.Charset.toLongLong());
    QCOMPARE(actual.Color.toLongLong(), expected.Color.toLongLong());
    QCOMPARE(actual.Height.toLongLong(), expected.Height.toLongLong());
    QCOMPARE(actual.Name.toString(), expected.Name.toString());
    QCOMPARE(actual.Size.toLongLong(), expected.Size.toLongLong());
    QCOMPARE(actual.Pitch.toString(), expected.Pitch.toString());
    QCOMPARE(actual.fsBold.toString(), expected.fsBold.toString());
    QCOMPARE(actual.fsItalic.toString(), expected.fsItalic.toString());
    QCOMPARE(actual.fsUnderline.toString(), expected.fsUnderline.toString());
    QCOMPARE(actual.fsStrikeout.toString(), expected.fsStrikeout.toString());
}

}  // namespace

// The note font in the settings row: written by the font command, read back at start-up.
class tst_FontEncoding : public QObject {
    Q_OBJECT
private slots:
    void encoding_data() {
        QTest::addColumn<FontSpec>("font");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<FontFields>("stored");
        QTest::newRow("design font")
            << FontSpec{} << 96 << fields(134, 0, -14, "宋体", 11, "fpDefault", "", "", "", "");
        QTest::newRow("bold italic")
            << FontSpec{134, 0, -16, "Arial", Pitch::Variable, true, true, false, false} << 96
            << fields(134, 0, -16, "Arial", 12, "fpVariable", "fsBold", "fsItalic", "", "");
        // The low byte of a colour is red, so 0x0000FF is stored as 255. The size is 13 * 72 / 96
        // = 9.75, rounded to 10.
        QTest::newRow("fixed pitch, underline, strike-out, red")
            << FontSpec{0, 0x0000FF, -13, "Courier New", Pitch::Fixed, false, false, true, true}
            << 96
            << fields(0, 255, -13, "Courier New", 10, "fpFixed", "", "", "fsUnderline",
                      "fsStrikeout");
        // System colours have the top bit set and are stored as signed 32-bit numbers: 0x80000008
        // becomes -2147483648 + 8 = -2147483640.
        QTest::newRow("system colour: window text")
            << FontSpec{1,    qint32(0x80000008), -12, "宋体", Pitch::Default, false, false, false,
                        false}
            << 96 << fields(1, -2147483640, -12, "宋体", 9, "fpDefault", "", "", "", "");
        // 14 * 72 / 96 = 10.5, stored as 11.
        QTest::newRow("half a point rounds away from zero")
            << FontSpec{134, 0, -14, "宋体", Pitch::Default, false, false, false, false} << 96
            << fields(134, 0, -14, "宋体", 11, "fpDefault", "", "", "", "");
        // Size and height have opposite signs: 20 * 72 / 96 = 15 is stored as -15, and restoring
        // turns that into 20 again.
        QTest::newRow("positive height (cell height)")
            << FontSpec{134, 0, 20, "宋体", Pitch::Default, false, false, false, false} << 96
            << fields(134, 0, 20, "宋体", -15, "fpDefault", "", "", "", "");
        // 16 * 72 / 120 = 9.6 gives 10 points.
        QTest::newRow("120 dpi") << FontSpec{134,   0,     -16,   "宋体", Pitch::Default,
                                             false, false, false, false}
                                 << 120
                                 << fields(134, 0, -16, "宋体", 10, "fpDefault", "", "", "", "");
    }
    void encoding() {
        QFETCH(FontSpec, font);
        QFETCH(int, dpi);
        QFETCH(FontFields, stored);
        compareFields(encodeFont(font, dpi), stored);
        // Read back onto the design font: styles only added, and the point size decides the
        // height, so -14 comes back as -15 (11 points at 96 pixels per inch).
        const FontSpec restored = restoreFont(FontSpec{}, stored, dpi);
        QCOMPARE(restored.name, font.name);
        QCOMPARE(restored.charset, font.charset);
        QCOMPARE(restored.color, font.color);
        QCOMPARE(restored.pitch, font.pitch);
        QCOMPARE(restored.bold, font.bold);
        QCOMPARE(restored.strikeout, font.strikeout);
        // Compared with the height worked out from the stored points, not with font.height, since
        // rounding may move it: at 120 dpi, -16 is stored as 10 points and returns as -17 (10 *
        // 120 / 72 = 16.67).
        QCOMPARE(restored.height, heightForPoints(stored.Size.toInt(), dpi));
    }

    void sizeAndHeight_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("heightAgain");
        // 10.5 points round to 11, and 11 * 96 / 72 = 14.67 gives -15. The -15 row below shows
        // that a second trip changes nothing more.
        QTest::newRow("-14") << -14 << 11 << -15;
        QTest::newRow("-12") << -12 << 9 << -12;
        QTest::newRow("-15") << -15 << 11 << -15;
        QTest::newRow("-16") << -16 << 12 << -16;
        QTest::newRow("0") << 0 << 0 << 0;
    }
    void sizeAndHeight() {
        QFETCH(int, height);
        QFETCH(int, points);
        QFETCH(int, heightAgain);
        QCOMPARE(pointSize(height, 96), points);
        QCOMPARE(heightForPoints(points, 96), heightAgain);
    }

    void aSizeBeyondAnyFontIsHeldToTheLargest_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<qint64>("heldTo");
        QTest::newRow("largest") << kLargestPointSize << 96 << kLargestPointSize;
        QTest::newRow("one more") << kLargestPointSize + 1 << 96 << kLargestPointSize;
        // 1610612736 * 96 / 72 = 2147483648, one more than a 32-bit int can hold. The cast is
        // needed because a value's type must match its column's.
        QTest::newRow("height would be 2^31") << qint64(1610612736) << 96 << kLargestPointSize;
        // Cut to 32 bits this would be 0, so the limit has to apply before any narrowing.
        QTest::newRow("beyond 32 bits") << (qint64(1) << 32) << 120 << kLargestPointSize;
        // This value has no positive counterpart in qint64, so a limit that first negated it would
        // overflow.
        QTest::newRow("most negative")
            << std::numeric_limits<qint64>::min() << 72 << -kLargestPointSize;
    }
    void aSizeBeyondAnyFontIsHeldToTheLargest() {
        QFETCH(qint64, size);
        QFETCH(int, dpi);
        QFETCH(qint64, heldTo);
        // The stored height of -14 has no say in the result; the size alone sets it.
        const FontFields stored{134, 0, -14, "宋体", size, "fpDefault", "", "", "", ""};
        const FontSpec font = restoreFont(FontSpec{}, stored, dpi);
        QCOMPARE(font.height, heightForPoints(int(heldTo), dpi));
        // Saved and restored again, the font stays as it is.
        QCOMPARE(restoreFont(FontSpec{}, encodeFont(font, dpi), dpi), font);
    }

    void restoreOnlyAddsStylesAndKeepsWhatIsEmpty() {
        FontSpec start{134, 0, -14, "黑体", Pitch::Fixed, true, false, false, false};
        // Null fields read as 0 or empty; a style in other letter case adds nothing.
        const FontFields stored{
            {}, {}, {}, {}, 12, "fpNone", "", "FSITALIC", "fsUnderline", "fsStrikeOut"};
        const FontSpec font = restoreFont(start, stored, 96);
        // Unlike the empty name, an absent charset replaces the old one: 134 becomes 0.
        QCOMPARE(font.charset, 0);
        QCOMPARE(font.name, QStringLiteral("黑体"));  // empty name keeps the face
        QCOMPARE(font.pitch, Pitch::Fixed);           // no pitch name matches: kept
        // 12 * 96 / 72 = 16, from the size, as the stored height is null.
        QCOMPARE(font.height, -16);
        QVERIFY(font.bold);  // never removed
        QVERIFY(!font.italic);
        QVERIFY(font.underline);
        // "fsStrikeOut" differs from the stored name "fsStrikeout" in one capital.
        QVERIFY(!font.strikeout);
        // Only the low byte of a charset is kept: 300 becomes 44.
        QCOMPARE(restoreFont(start, {300, 0, 0, "", 0, "", "", "", "", ""}, 96).charset,
                 300 & 0xFF);
    }

    void coloursBetweenStoredFormAndQt() {
        // Red sits in the low byte and blue in the third, the reverse of the usual RGB order: 0x40
        // is red, 0xFF blue.
        QCOMPARE(toQColor(0x00FF8040), QColor(0x40, 0x80, 0xFF));
        QCOMPARE(fromQColor(QColor(0x40, 0x80, 0xFF)), 0x00FF8040);
        // A dialog that returns the colour the stored system colour stands for keeps it.
        const FontSpec base{
            134, qint32(0x80000008), -14, "宋体", Pitch::Default, false, false, false, false};
        QFont font = toQFont(base);
        font.setBold(true);
        const FontSpec picked = fromQFont(font, toQColor(base.color), base, 96);
        QCOMPARE(picked.color, qint32(0x80000008));
        QVERIFY(picked.bold);
        QCOMPARE(picked.charset, 134);
        // The height stays -14; a trip through whole points would have made it -15.
        QCOMPARE(picked.height, -14);
        // A colour other than the one base shows replaces the system colour.
        QCOMPARE(fromQFont(font, QColor(Qt::red), base, 96).color, 0x000000FF);
    }

    void aFaceShownByItsStandInKeepsItsName() {
        const FontSpec base;  // 宋体, which this machine may show through another face
        // QFontInfo gives the family really used for display, which is what a font dialog would
        // hand back.
        QFont shown(QFontInfo(toQFont(base)).family());
        shown.setPixelSize(14);
        QCOMPARE(fromQFont(shown, Qt::black, base, 96).name, QStringLiteral("宋体"));
        // Needs a machine that does not show 宋体 through DejaVu Serif, as the name would then be
        // kept as above.
        QFont other(QStringLiteral("DejaVu Serif"));
        other.setPixelSize(14);
        QCOMPARE(fromQFont(other, Qt::black, base, 96).name, QStringLiteral("DejaVu Serif"));
    }
};

// QFont and QFontInfo need a GUI application object, which this macro creates before the slots
// run.
QTEST_MAIN(tst_FontEncoding)
#include "tst_FontEncoding.moc"
