#pragma once

#include <string_view>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "storage/Table.h"

// How a table cursor keeps values: integers and Booleans as integers, text and dates as the
// UTF-8 bytes the engine hands out, so that reading a table converts nothing and the contains
// rule works on the bytes directly.
namespace stored {

inline Table::FieldType typeFromDeclaration(const QString& declared) {
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("BOOL"))) return Table::FieldType::Boolean;
    if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME")))
        return Table::FieldType::DateTime;
    if (type.contains(QLatin1String("INT"))) return Table::FieldType::Integer;
    return Table::FieldType::Text;
}

inline bool isText(Table::FieldType type) {
    return type == Table::FieldType::Text || type == Table::FieldType::DateTime;
}

inline QString displayed(const QVariant& value) {
    return value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray())
                                                   : value.toString();
}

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
