#pragma once

#include <string_view>

#include <QByteArray>
#include <QString>
#include <QVariant>

// The kinds of field a table cursor tells apart, from the types its table's definition declares.
enum class FieldType { Integer, Text, Boolean, DateTime };

// How a table cursor keeps values: integers and Booleans as integers, text and dates as the
// UTF-8 bytes the engine hands out, so that reading a table converts nothing and the contains
// rule works on the bytes directly.
namespace stored {

inline FieldType typeFromDeclaration(const QString& declared) {
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("BOOL"))) return FieldType::Boolean;
    if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME")))
        return FieldType::DateTime;
    if (type.contains(QLatin1String("INT"))) return FieldType::Integer;
    return FieldType::Text;
}

inline bool isText(FieldType type) {
    return type == FieldType::Text || type == FieldType::DateTime;
}

// A text of this many characters or more (or UTF-8 bytes, as stored) is long: it is made
// ready, read and written beside the window.
inline constexpr qint64 kLongText = 256 * 1024;

// Whether `value` is a long text, as characters or as its stored bytes.
inline bool isLongText(const QVariant& value) {
    if (value.typeId() == QMetaType::QString)
        return static_cast<const QString*>(value.constData())->size() >= kLongText;
    return value.typeId() == QMetaType::QByteArray &&
           static_cast<const QByteArray*>(value.constData())->size() >= kLongText;
}

inline QString displayed(const QVariant& value) {
    return value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray())
                                                   : value.toString();
}

// The stored form of `value` for a field of `type`: null stays null; an integer or a Boolean
// becomes a number (a Boolean read from 0/1/any integer or "true"/"false" in any letter case),
// a date the ISO text of DateText.h read from a date, a date-time or text the user could
// type (blank text is null), and text its UTF-8 bytes. Throws DataError ("'x' is not a valid
// integer value", ...) for a value that does not read as the type.
QVariant fromValue(FieldType type, const QVariant& value);

// A stored value as the cursor hands it out: text and dates as QString, the rest as stored.
QVariant toPublic(FieldType type, const QVariant& stored);

// The UTF-8 bytes of a stored value; `scratch` holds them when they must be made.
inline std::string_view textBytes(const QVariant& value, QByteArray& scratch) {
    if (value.typeId() == QMetaType::QByteArray) {
        const auto& bytes = *static_cast<const QByteArray*>(value.constData());
        return {bytes.constData(), size_t(bytes.size())};
    }
    scratch = value.toString().toUtf8();
    return {scratch.constData(), size_t(scratch.size())};
}

}  // namespace stored
