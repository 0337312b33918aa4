/*
 * Turns a password into its fixed-length digest in two steps: the text is encoded to code page
 * bytes, then those bytes with the salt after them are mixed into letters and digits.
 */
#include "credentials/PasswordDigest.h"

#include <QStringEncoder>

#include "Deployment.h"

namespace {
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kDigestLength = 20;
}  // namespace

QString passwordDigest(const QByteArray& text, const QByteArray& salt) {
    const QByteArray s = text + salt;
    Q_ASSERT(s.size() >= kDigestLength + 1);
    // Positions count from 1. The cast matters where char is signed: bytes of Chinese characters
    // lie above 127 and would make the alphabet index negative.
    const auto at = [&](int position) { return int(static_cast<unsigned char>(s[position - 1])); };
    QString digest(kDigestLength, Qt::Uninitialized);
    for (int i = 1; i <= kDigestLength; ++i)
        digest[i - 1] = QLatin1Char(kAlphabet[(at(i) + at(i + 1) + at(21 - i)) % 62]);
    return digest;
}

QByteArray codePage936(const QString& text) {
    QByteArray bytes;
    // One character at a time, so that a character the code page lacks becomes exactly one "?".
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken as one character of two units, so it yields one "?" and not
        // two.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QStringEncoder one("GBK", QStringConverter::Flag::Stateless);
        const QByteArray encoded = one.encode(QStringView(text).mid(i, length));
        bytes += one.hasError() || encoded.isEmpty() ? QByteArray("?") : encoded;
        i += length;
    }
    return bytes;
}

QString PasswordDigest(const QString& text) {
    return passwordDigest(codePage936(text), QByteArray(deployment::kDigestSalt));
}
