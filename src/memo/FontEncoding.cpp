#include "memo/FontEncoding.h"

#include <algorithm>
#include <cmath>

#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>

#include "desktop/Fonts.h"

namespace {

const QString kBold = QStringLiteral("fsBold");
const QString kItalic = QStringLiteral("fsItalic");
const QString kUnderline = QStringLiteral("fsUnderline");
const QString kStrikeout = QStringLiteral("fsStrikeout");

int roundHalfAway(qint64 numerator, qint64 denominator) {
    return int(std::llround(double(numerator) / double(denominator)));
}

QString pitchName(Pitch pitch) {
    switch (pitch) {
        case Pitch::Variable:
            return QStringLiteral("fpVariable");
        case Pitch::Fixed:
            return QStringLiteral("fpFixed");
        default:
            return QStringLiteral("fpDefault");
    }
}

}  // namespace

int pointSize(int height, int dpi) {
    return roundHalfAway(-qint64(height) * 72, dpi);
}

int heightForPoints(int points, int dpi) {
    return -roundHalfAway(qint64(points) * dpi, 72);
}

FontFields encodeFont(const FontSpec& font, int dpi) {
    return {font.charset & 0xFF,
            font.color,
            font.height,
            font.name,
            pointSize(font.height, dpi),
            pitchName(font.pitch),
            font.bold ? kBold : QString(),
            font.italic ? kItalic : QString(),
            font.underline ? kUnderline : QString(),
            font.strikeout ? kStrikeout : QString()};
}

FontSpec restoreFont(FontSpec font, const FontFields& f, int dpi) {
    font.charset = int(f.Charset.toLongLong() & 0xFF);
    font.color = qint32(f.Color.toLongLong());
    font.height = int(f.Height.toLongLong());
    if (!f.Name.toString().isEmpty()) font.name = f.Name.toString();
    // A size beyond any font (a damaged settings row) is held to the largest there is, so
    // that the arithmetic neither overflows nor changes the size at every save and restore.
    font.height = heightForPoints(
        int(std::clamp<qint64>(f.Size.toLongLong(), -kLargestPointSize, kLargestPointSize)), dpi);
    for (Pitch pitch : {Pitch::Default, Pitch::Variable, Pitch::Fixed})
        if (f.Pitch.toString() == pitchName(pitch)) font.pitch = pitch;
    font.bold = font.bold || f.fsBold.toString() == kBold;
    font.italic = font.italic || f.fsItalic.toString() == kItalic;
    font.underline = font.underline || f.fsUnderline.toString() == kUnderline;
    font.strikeout = font.strikeout || f.fsStrikeout.toString() == kStrikeout;
    return font;
}

QFont toQFont(const FontSpec& spec) {
    // Height 0 asks for the face's default height; the design's serves.
    const int pixels = spec.height == 0 ? 14 : std::abs(spec.height);
    QFont font = desktop::designFont(spec.name, pixels);
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    font.setUnderline(spec.underline);
    font.setStrikeOut(spec.strikeout);
    if (spec.pitch == Pitch::Fixed) {
        font.setFixedPitch(true);
        font.setStyleHint(QFont::Monospace);
    }
    return font;
}

QColor toQColor(qint32 color) {
    const quint32 value = quint32(color);
    if (value & 0x80000000u) {
        // System colours by their index; the ones a font is likely to use.
        const QPalette palette = QGuiApplication::palette();
        switch (value & 0xFF) {
            case 5:  // window background
                return palette.color(QPalette::Base);
            case 9:   // caption text
            case 18:  // button text
                return palette.color(QPalette::ButtonText);
            case 13:  // highlight
                return palette.color(QPalette::Highlight);
            case 14:  // highlighted text
                return palette.color(QPalette::HighlightedText);
            case 15:  // button face
                return palette.color(QPalette::Button);
            case 17:  // grey text
                return palette.color(QPalette::PlaceholderText);
            default:  // 8: window text, and any other
                return palette.color(QPalette::WindowText);
        }
    }
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

qint32 fromQColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return qint32(quint32(rgb.red()) | (quint32(rgb.green()) << 8) | (quint32(rgb.blue()) << 16));
}

FontSpec fromQFont(const QFont& font, const QColor& color, const FontSpec& base, int dpi) {
    FontSpec spec = base;
    // A face left as it was keeps its stored name, even where this machine shows a stand-in.
    if (font.family() != QFontInfo(toQFont(base)).family()) spec.name = font.family().left(31);
    spec.height = font.pixelSize() > 0
                      ? -font.pixelSize()
                      : -roundHalfAway(qint64(std::llround(font.pointSizeF() * 100)) * dpi, 7200);
    spec.pitch = QFontInfo(font).fixedPitch() ? Pitch::Fixed : Pitch::Default;
    spec.bold = font.bold();
    spec.italic = font.italic();
    spec.underline = font.underline();
    spec.strikeout = font.strikeOut();
    // A colour the user did not change keeps its stored form, system colours included.
    if (toQColor(base.color) != color) spec.color = fromQColor(color);
    return spec;
}
