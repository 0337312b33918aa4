#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QVariant>

// The note editor's font as the settings row keeps it, in the terms of the platform the
// data file was first made on: a character set, a 0x00BBGGRR colour (or a system colour with
// the top bit set), a height in pixels (negative: without internal leading), a face name, a
// pitch and four styles.
enum class Pitch { Default, Variable, Fixed };

struct FontSpec {
    int charset = 134;  // GB2312
    qint32 color = 0;   // black
    int height = -14;
    QString name = QStringLiteral("宋体");
    Pitch pitch = Pitch::Default;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeout = false;

    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// The ten settings fields of a font, by field name, in the order they are written.
struct FontFields {
    QVariant Charset, Color, Height, Name, Size, Pitch, fsBold, fsItalic, fsUnderline, fsStrikeout;
};

// Size in points of a pixel height at `dpi`: -height * 72 / dpi, halves rounded away from zero.
int pointSize(int height, int dpi);
// Pixel height of a point size at `dpi`: -(points * dpi / 72), halves rounded away from zero.
int heightForPoints(int points, int dpi);

FontFields encodeFont(const FontSpec& font, int dpi);

// The largest font size in points, either way, that the settings row is read with: beyond any
// font there is, and small enough that the height arithmetic cannot overflow.
inline constexpr qint64 kLargestPointSize = 32767;

// Restores the stored fields onto `font`, field by field: character set (low 8 bits), colour,
// height, face (an empty name keeps the face), size (applied after the height, so it decides
// the final height; held to kLargestPointSize either way), pitch (on an exact name only) and
// styles, which are only ever added. Null fields read as 0 or the empty text.
FontSpec restoreFont(FontSpec font, const FontFields& fields, int dpi);

// Between the stored form and what Qt draws with.
QFont toQFont(const FontSpec& font);
QColor toQColor(qint32 color);
qint32 fromQColor(const QColor& color);
// A font picked in the font dialog, keeping `base`'s character set, which Qt does not know.
FontSpec fromQFont(const QFont& font, const QColor& color, const FontSpec& base, int dpi);
