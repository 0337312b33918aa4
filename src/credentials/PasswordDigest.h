#pragma once

#include <QByteArray>
#include <QString>

// The account password is never stored, only this 20-character digest of it. Output
// character i (from 1) is the alphabet character at (S[i] + S[i+1] + S[21-i]) mod 62, where S
// is the text's bytes followed by the salt (positions from 1). Only the first 21 bytes of S
// take part, so texts of 21 bytes or more ignore the salt and every byte after the 21st.
// REQUIRES: salt.size() >= 21
QString passwordDigest(const QByteArray& text, const QByteArray& salt);

// The text's bytes in code page 936 (GBK): two bytes for each Chinese character, one for each
// ASCII character, "?" for a character that the code page lacks.
QByteArray codePage936(const QString& text);

// The digest of a typed password under this build's salt.
QString PasswordDigest(const QString& text);
