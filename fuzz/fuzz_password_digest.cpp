// The password digest of arbitrary bytes, and of arbitrary typed text (from bytes that need not
// be UTF-8) through its code page 936 bytes: always 20 characters of the alphabet, always the
// sum rule over the first 21 bytes of text and salt, and deaf to every byte after the 21st.

#include <cstdint>

#include <QList>
#include <QString>

#include "Deployment.h"
#include "FuzzCheck.h"
#include "credentials/PasswordDigest.h"

namespace {

constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

QString plainDigest(const QByteArray& text, const QByteArray& salt) {
    const QByteArray s = (text + salt).left(21);
    QString digest;
    for (int i = 0; i < 20; ++i) {
        const int sum = uint8_t(s[i]) + uint8_t(s[i + 1]) + uint8_t(s[19 - i]);
        digest += QLatin1Char(kAlphabet[sum % 62]);
    }
    return digest;
}

void checkDigest(const QByteArray& text) {
    const QByteArray salt(deployment::kDigestSalt);
    const QString digest = passwordDigest(text, salt);
    FUZZ_CHECK(digest == plainDigest(text, salt), "digest %s", qPrintable(digest));
    if (text.size() >= 21)
        FUZZ_CHECK(passwordDigest(text + 'x', salt) == digest, "a 22nd byte changed the digest");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkDigest(bytes);

    const QString typed = QString::fromUtf8(bytes);
    const QByteArray encoded = codePage936(typed);
    // Every character becomes one byte (ASCII, or "?" when the code page lacks it) or two.
    const qsizetype characters = typed.toUcs4().size();
    FUZZ_CHECK(encoded.size() >= characters && encoded.size() <= 2 * characters,
               "%d characters gave %d bytes", int(characters), int(encoded.size()));
    for (const QChar c : typed)
        if (c.unicode() < 0x80)
            FUZZ_CHECK(encoded.contains(char(c.unicode())), "ASCII %d lost", int(c.unicode()));
    checkDigest(encoded);
    FUZZ_CHECK(PasswordDigest(typed) == passwordDigest(encoded, deployment::kDigestSalt),
               "the program's digest differs");
    return 0;
}
