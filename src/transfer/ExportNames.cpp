#include "transfer/ExportNames.h"

#include <QTextBoundaryFinder>

namespace {

int utf8Length(QStringView text) {
    int bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

// The longest beginning of `text` that fits in `maxBytes` of UTF-8, cut between user-perceived
// characters, so that no accent loses its letter and no pair of surrogates is split.
QString cutToBytes(const QString& text, int maxBytes) {
    if (utf8Length(text) <= maxBytes) return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    int bytes = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        const int more = utf8Length(QStringView(text).mid(kept, next - kept));
        if (bytes + more > maxBytes) break;
        bytes += more;
        kept = next;
    }
    return text.left(kept);
}

bool isDeviceName(const QString& name) {
    // Windows takes these as devices whatever follows the first dot, in any letter case.
    static const QSet<QString> devices = [] {
        QSet<QString> set{QStringLiteral("CON"),    QStringLiteral("PRN"),
                          QStringLiteral("AUX"),    QStringLiteral("NUL"),
                          QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
        for (const QString& port : {QStringLiteral("COM"), QStringLiteral("LPT")}) {
            for (int n = 0; n <= 9; ++n) set.insert(port + QString::number(n));
            for (const QChar digit : {QChar(0xB9), QChar(0xB2), QChar(0xB3)})
                set.insert(port + digit);
        }
        return set;
    }();
    QString stem = name.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' '))) stem.chop(1);
    return devices.contains(stem.toUpper());
}

// Brings a name made of allowed characters into shape: no trailing dot or blank, no device
// name, within `maxBytes`.
QString fitName(QString name, int maxBytes) {
    for (;;) {
        const QString before = name;
        while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) name.chop(1);
        if (!name.isEmpty() && isDeviceName(name)) name.prepend(QLatin1Char('_'));
        name = cutToBytes(name, maxBytes);
        if (name == before) return name;
    }
}

QString folded(const QString& name) {
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

}  // namespace

QString safeFileName(const QString& text, int maxBytes, const QString& fallback) {
    QString name;
    name.reserve(text.size());
    bool blank = false;
    const auto add = [&](QStringView piece) {
        if (blank && !name.isEmpty()) name.append(QLatin1Char(' '));
        blank = false;
        name.append(piece);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text[i + 1]);
            if ((code & 0xFFFE) == 0xFFFE)
                add(u"_");  // a noncharacter
            else
                add(QStringView(text).mid(i, 2));
            ++i;
            continue;
        }
        if (c.isSurrogate() || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
            add(u"_");
        } else if (c.isSpace() || c.category() == QChar::Other_Control) {
            blank = true;  // runs of blanks, line breaks and tabs become one blank
        } else if (c.category() == QChar::Other_Format) {
            // Invisible: direction marks could make "x.md" look like "dm.x". Joiners stay,
            // they belong to emoji.
            if (c.unicode() == 0x200C || c.unicode() == 0x200D) add(QStringView(&c, 1));
        } else if (QStringView(u"<>:\"/\\|?*").contains(c)) {
            add(u"_");
        } else {
            add(QStringView(&c, 1));
        }
    }
    // A leading dot hides the file on Linux and macOS; "." and ".." are no names at all.
    for (qsizetype i = 0; i < name.size() && name[i] == QLatin1Char('.'); ++i)
        name[i] = QLatin1Char('_');
    name = fitName(name, maxBytes);
    return name.isEmpty() ? fallback : name;
}

QString UniqueNames::take(const QString& stem, const QString& extension) {
    const QString series = folded(stem) + QLatin1Char('/') + folded(extension);
    int n = m_nextSuffix.value(series, 1);
    for (;; ++n) {
        const QString suffix = n == 1 ? QString() : QStringLiteral(" (%1)").arg(n);
        QString base = fitName(stem, kMaxNameBytes - utf8Length(suffix + extension));
        if (base.isEmpty()) base = QStringLiteral("_");
        const QString name = base + suffix + extension;
        if (!isTaken(name)) {
            reserve(name);
            m_nextSuffix.insert(series, n + 1);
            return name;
        }
    }
}

void UniqueNames::reserve(const QString& name) {
    m_taken.insert(folded(name));
}

bool UniqueNames::isTaken(const QString& name) const {
    return m_taken.contains(folded(name));
}

QString noteDateText(const QDateTime& date) {
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("无日期");
}

QString noteFileStem(const ExportNote& note) {
    QString title = safeFileName(note.title, kMaxNameBytes, QString());
    if (title.isEmpty()) title = QStringLiteral("无标题");
    return safeFileName(noteDateText(note.date) + QLatin1Char(' ') + title);
}
