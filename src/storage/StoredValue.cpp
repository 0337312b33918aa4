/*
 * Converts between the values callers hand in and the form a table cursor keeps. fromValue()
 * checks and converts on the way in, toPublic() decodes text on the way out, and null passes
 * through both unchanged.
 */
#include "storage/StoredValue.h"

#include "storage/DataError.h"
#include "storage/DateText.h"

namespace stored {

QVariant fromValue(FieldType type, const QVariant& value) {
    if (value.isNull()) return {};
    const QString text = value.toString();
    switch (type) {
        case FieldType::Integer: {
            // A bool is taken directly because its text, "true" or "false", does not read as a
            // number. Blank text is an error here, though it is null for a date.
            if (value.typeId() == QMetaType::Bool) return qint64(value.toBool());
            bool ok = false;
            const qint64 number = text.trimmed().toLongLong(&ok);
            if (!ok) throw DataError(QStringLiteral("'%1' is not a valid integer value").arg(text));
            return number;
        }
        case FieldType::Boolean: {
            if (value.typeId() == QMetaType::Bool) return qint64(value.toBool());
            bool ok = false;
            const qint64 number = text.trimmed().toLongLong(&ok);
            // Any number but zero counts as true, so "7" and "-1" are both stored as 1.
            if (ok) return qint64(number != 0);
            if (text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                return qint64(1);
            if (text.trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                return qint64(0);
            throw DataError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
        }
        case FieldType::DateTime: {
            if (value.typeId() == QMetaType::QDateTime)
                return storedDateText(value.toDateTime()).toUtf8();
            if (value.typeId() == QMetaType::QDate)
                return storedDateText(value.toDate().startOfDay()).toUtf8();
            if (text.trimmed().isEmpty()) return {};
            const auto parsed = parseDateTimeText(text);
            if (!parsed)
                throw DataError(QStringLiteral("'%1' is not a valid date and time").arg(text));
            return storedDateText(*parsed).toUtf8();
        }
        case FieldType::Text:
            break;
    }
    // Bytes are taken as they are, without checking that they are UTF-8.
    if (value.typeId() == QMetaType::QByteArray) return value;
    return text.toUtf8();
}

QVariant toPublic(FieldType type, const QVariant& stored) {
    // Only bytes in a text or date field are decoded. A number found in a text field, bytes in an
    // integer field and a text already held as QString come back unchanged.
    if (stored.typeId() == QMetaType::QByteArray && isText(type))
        return QString::fromUtf8(*static_cast<const QByteArray*>(stored.constData()));
    return stored;
}

}  // namespace stored
