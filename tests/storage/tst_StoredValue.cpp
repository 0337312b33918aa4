/*
 * Checks the conversion of field values in both directions: stored::fromValue() turns what is
 * assigned into what the file keeps, or throws a DataError, and stored::toPublic() turns what is
 * kept into what is handed out. Both tests are driven by tables of rows, and both compare the type
 * of a result before its value. Numbers and truth values are kept as 64-bit integers, text and
 * dates as UTF-8 bytes, and null stays an invalid QVariant.
 */
#include <QtTest>

#include "storage/DataError.h"
#include "storage/StoredValue.h"

// QTest keeps its cells through Qt's meta-type system, so FieldType has to be known there to serve
// as a column.
Q_DECLARE_METATYPE(FieldType)

// What a value assigned to a field is stored as, and what is refused, type by type.
class tst_StoredValue : public QObject {
    Q_OBJECT
private slots:
    void fromValue_data() {
        QTest::addColumn<FieldType>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("stored");  // invalid when refused
        QTest::addColumn<QString>("error");

        // Builds the kept form of text and dates, a QByteArray and not a QString; the type
        // comparison in the test tells the two apart.
        const auto bytes = [](const char* utf8) { return QVariant(QByteArray(utf8)); };
        // An invalid QVariant is also what null is stored as, so the test recognises a refusal by
        // its error text and not by this value.
        const QVariant refused;
        const FieldType integer = FieldType::Integer;
        const FieldType boolean = FieldType::Boolean;
        const FieldType date = FieldType::DateTime;
        const FieldType text = FieldType::Text;

        for (const FieldType type : {integer, boolean, date, text})
            QTest::addRow("null stays null (%d)", int(type))
                << type << QVariant() << QVariant() << QString();
        QTest::newRow("integer") << integer << QVariant(42) << QVariant(qint64(42)) << "";
        QTest::newRow("integer typed with blanks")
            << integer << QVariant(" -7 ") << QVariant(qint64(-7)) << "";
        QTest::newRow("integer from a Boolean")
            << integer << QVariant(true) << QVariant(qint64(1)) << "";
        QTest::newRow("integer from words")
            << integer << QVariant("十二") << refused << "'十二' is not a valid integer value";
        // Empty text is refused for an integer, while a blank date below becomes null and blank
        // text is kept as it is.
        QTest::newRow("integer from nothing")
            << integer << QVariant("") << refused << "'' is not a valid integer value";
        QTest::newRow("integer with a fraction")
            << integer << QVariant("1.5") << refused << "'1.5' is not a valid integer value";

        QTest::newRow("Boolean false") << boolean << QVariant(false) << QVariant(qint64(0)) << "";
        // The number itself is not kept: 2 is stored as 1.
        QTest::newRow("Boolean from any nonzero number")
            << boolean << QVariant(2) << QVariant(qint64(1)) << "";
        QTest::newRow("Boolean from zero text")
            << boolean << QVariant("0") << QVariant(qint64(0)) << "";
        QTest::newRow("Boolean word, any case")
            << boolean << QVariant(" TRUE ") << QVariant(qint64(1)) << "";
        QTest::newRow("Boolean word false")
            << boolean << QVariant("False") << QVariant(qint64(0)) << "";
        QTest::newRow("Boolean from another word")
            << boolean << QVariant("yes") << refused << "'yes' is not a valid boolean value";

        QTest::newRow("date") << date << QVariant(QDate(2024, 5, 17))
                              << bytes("2024-05-17T00:00:00") << "";
        QTest::newRow("date and time")
            << date << QVariant(QDateTime(QDate(2024, 5, 17), QTime(9, 5, 7)))
            << bytes("2024-05-17T09:05:07") << "";
        // Month and day are padded and a missing time becomes midnight: 2024/5/7 is kept as
        // 2024-05-07T00:00:00.
        QTest::newRow("date typed with slashes")
            << date << QVariant("2024/5/7") << bytes("2024-05-07T00:00:00") << "";
        QTest::newRow("date typed with a time")
            << date << QVariant("2024.12.31 23:59") << bytes("2024-12-31T23:59:00") << "";
        QTest::newRow("blank date is null") << date << QVariant("  ") << QVariant() << "";
        QTest::newRow("no such day") << date << QVariant("2024-02-30") << refused
                                     << "'2024-02-30' is not a valid date and time";
        QTest::newRow("date from words")
            << date << QVariant("明天") << refused << "'明天' is not a valid date and time";

        QTest::newRow("text") << text << QVariant("备忘 录") << bytes("备忘 录") << "";
        QTest::newRow("text kept as given") << text << QVariant("  ") << bytes("  ") << "";
        QTest::newRow("text from bytes") << text << bytes("\xE4\xB8\x80") << bytes("一") << "";
        QTest::newRow("text from a number") << text << QVariant(12) << bytes("12") << "";
    }
    void fromValue() {
        QFETCH(FieldType, type);
        QFETCH(QVariant, value);
        QFETCH(QVariant, stored);
        QFETCH(QString, error);
        if (!error.isEmpty()) {
            try {
                // The local variable `stored` does not hide the scope of that name, since the
                // lookup of a name before :: passes over variables.
                stored::fromValue(type, value);
                QFAIL("accepted");
            } catch (const DataError& refusal) {
                QCOMPARE(refusal.message(), error);
            }
            return;
        }
        const QVariant actual = stored::fromValue(type, value);
        // QVariant compares numbers across types, so an int 42 would equal the qint64 42 expected;
        // the type is compared first to catch that.
        QCOMPARE(actual.typeId(), stored.typeId());
        QCOMPARE(actual, stored);
    }

    // Text and dates are kept as bytes and handed out as text; numbers as they are.
    void toPublic_data() {
        QTest::addColumn<FieldType>("type");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("shown");
        QTest::newRow("text") << FieldType::Text << QVariant(QByteArray("备忘"))
                              << QVariant(QStringLiteral("备忘"));
        QTest::newRow("date") << FieldType::DateTime << QVariant(QByteArray("2024-05-17T00:00:00"))
                              << QVariant(QStringLiteral("2024-05-17T00:00:00"));
        QTest::newRow("integer") << FieldType::Integer << QVariant(qint64(3))
                                 << QVariant(qint64(3));
        // Null text comes out as an invalid QVariant, not as an empty string.
        QTest::newRow("null text") << FieldType::Text << QVariant() << QVariant();
    }
    void toPublic() {
        QFETCH(FieldType, type);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, shown);
        const QVariant actual = stored::toPublic(type, stored);
        QCOMPARE(actual.typeId(), shown.typeId());
        QCOMPARE(actual, shown);
    }
};

QTEST_GUILESS_MAIN(tst_StoredValue)
#include "tst_StoredValue.moc"
