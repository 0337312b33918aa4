// The ten font fields of the settings row holding anything at all: null, integers of any size,
// reals, texts and bytes. Restoring them gives a font the note editor can take, and writing
// that font back and restoring it again is stable.
//
// Input: a byte choosing the screen's resolution, then for each field a byte choosing its kind
// followed by its value (8 bytes for numbers, a length byte and bytes for texts).

#include <cstdint>
#include <cstring>

#include <QGuiApplication>

#include "FuzzCheck.h"
#include "memo/FontEncoding.h"

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    qint64 number() {
        qint64 value = 0;
        for (int i = 0; i < 8; ++i) value = (value << 8) | byte();
        return value;
    }
    QByteArray bytes() {
        // The length byte is taken before what is left is counted.
        const size_t wanted = byte();
        const size_t length = std::min(wanted, m_size - std::min(m_at, m_size));
        const QByteArray result(reinterpret_cast<const char*>(m_data + m_at), qsizetype(length));
        m_at += length;
        return result;
    }

    QVariant field() {
        switch (byte() % 6) {
            case 0:
                return {};
            case 1:
                return QVariant(number());
            case 2:
                return QVariant(qint64(int8_t(byte())));  // small values, where styles live
            case 3: {
                const qint64 bits = number();
                double real;
                std::memcpy(&real, &bits, sizeof real);
                return QVariant(real);
            }
            case 4:
                return QVariant(QString::fromUtf8(bytes()));
            default:
                return QVariant(bytes());
        }
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

FontFields readFields(Reader& in) {
    FontFields f;
    for (QVariant* field : {&f.Charset, &f.Color, &f.Height, &f.Name, &f.Size, &f.Pitch, &f.fsBold,
                            &f.fsItalic, &f.fsUnderline, &f.fsStrikeout})
        *field = in.field();
    return f;
}

// The first field in which `a` and `b` differ, as "name: a-value / b-value"; empty if none.
QString firstDifference(const FontFields& a, const FontFields& b) {
    const std::pair<const char*, QVariant FontFields::*> fields[] = {
        {"Charset", &FontFields::Charset},
        {"Color", &FontFields::Color},
        {"Height", &FontFields::Height},
        {"Name", &FontFields::Name},
        {"Size", &FontFields::Size},
        {"Pitch", &FontFields::Pitch},
        {"fsBold", &FontFields::fsBold},
        {"fsItalic", &FontFields::fsItalic},
        {"fsUnderline", &FontFields::fsUnderline},
        {"fsStrikeout", &FontFields::fsStrikeout}};
    for (const auto& [name, field] : fields)
        if (a.*field != b.*field)
            return QStringLiteral("%1: %2 / %3")
                .arg(QString::fromLatin1(name), (a.*field).toString(), (b.*field).toString());
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // System colours come from the application's palette; no screen is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    static const int kResolutions[] = {72, 96, 120, 144, 192, 288};
    const int dpi = kResolutions[in.byte() % std::size(kResolutions)];
    const FontFields stored = readFields(in);

    const FontSpec restored = restoreFont(FontSpec{}, stored, dpi);
    FUZZ_CHECK(restored.charset >= 0 && restored.charset <= 255, "charset %d", restored.charset);
    const QFont font = toQFont(restored);
    FUZZ_CHECK(font.pixelSize() > 0, "pixel size %d", font.pixelSize());
    toQColor(restored.color);

    const FontFields written = encodeFont(restored, dpi);
    const FontFields rewritten = encodeFont(restoreFont(FontSpec{}, written, dpi), dpi);
    const QString difference = firstDifference(written, rewritten);
    FUZZ_CHECK(difference.isEmpty(), "writing back is not stable at %d dpi: %s", dpi,
               qPrintable(difference));
    return 0;
}
