/*
 * Translates the settings row between a table's named fields and a struct. fieldValues() gives
 * every field for a new file, and read() takes back what the window restores. saveWindow() and
 * saveFont() each write only their own part, between edit() and post(). One list pairs the font's
 * field names with struct members and drives both its reading and its writing.
 */
#include "memo/SettingsRow.h"

#include "memo/WindowPlace.h"
#include "storage/Table.h"

namespace {

// The font's fields in the order they are stored.
const QList<std::pair<QString, QVariant FontFields::*>>& fontFields() {
    // Pointers to members let one loop copy all the fields; a font field missing from this list
    // would be neither read nor stored.
    static const QList<std::pair<QString, QVariant FontFields::*>> fields{
        {QStringLiteral("Charset"), &FontFields::Charset},
        {QStringLiteral("Color"), &FontFields::Color},
        {QStringLiteral("Height"), &FontFields::Height},
        {QStringLiteral("Name"), &FontFields::Name},
        {QStringLiteral("Size"), &FontFields::Size},
        {QStringLiteral("Pitch"), &FontFields::Pitch},
        {QStringLiteral("fsBold"), &FontFields::fsBold},
        {QStringLiteral("fsItalic"), &FontFields::fsItalic},
        {QStringLiteral("fsUnderline"), &FontFields::fsUnderline},
        {QStringLiteral("fsStrikeout"), &FontFields::fsStrikeout}};
    return fields;
}

}  // namespace

SettingsRow SettingsRow::forNewFile(const QRect& screen) {
    SettingsRow row;
    // On a 1920 by 1040 screen at 0,0 the default 878 by 612 gives left 521 and top 214.
    const QPoint place = centredOn(QSize(row.width, row.height), screen);
    row.left = place.x();
    row.top = place.y();
    row.font = encodeFont(FontSpec{}, 96);
    return row;
}

QVariantMap SettingsRow::fieldValues() const {
    QVariantMap values{{kLeft, left},
                       {kTop, top},
                       {kWidth, width},
                       {kHeight, height},
                       {kDays, days},
                       {kWordWrap, int(wordWrap)},
                       {kOnTop, int(onTop)},
                       {kSort, sort},
                       {kPosition, position},
                       {kGroup, group},
                       {kSearchField, searchField},
                       {kSearchText, searchText}};
    // The window's height goes under "H", so the font's "Height" does not replace it in the map.
    for (const auto& [name, field] : fontFields()) values.insert(name, font.*field);
    return values;
}

// The group and the two search fields keep the struct's defaults here, whatever the table holds.
SettingsRow SettingsRow::read(const Table& settings) {
    SettingsRow row;
    row.left = int(settings.asInteger(kLeft));
    row.top = int(settings.asInteger(kTop));
    row.width = int(settings.asInteger(kWidth));
    row.height = int(settings.asInteger(kHeight));
    row.days = int(settings.asInteger(kDays));
    row.wordWrap = settings.asBoolean(kWordWrap);
    row.onTop = settings.asBoolean(kOnTop);
    for (const auto& [name, field] : fontFields()) row.font.*field = settings.value(name);
    row.sort = settings.asString(kSort);
    row.position = int(settings.asInteger(kPosition));
    return row;
}

// Leaves the two options, the font, the group and the search fields as the row has them.
void SettingsRow::saveWindow(Table& settings) const {
    settings.edit();
    settings.setValue(kSort, sort);
    settings.setValue(kPosition, position);
    if (placeKnown) {
        settings.setValue(kLeft, left);
        settings.setValue(kTop, top);
    }
    settings.setValue(kWidth, width);
    settings.setValue(kHeight, height);
    settings.setValue(kDays, days);
    settings.post();
}

void SettingsRow::saveFont(Table& settings, const FontFields& font) {
    settings.edit();
    for (const auto& [name, field] : fontFields()) settings.setValue(name, font.*field);
    settings.post();
}
