#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include "transfer/ExportSource.h"

// The names of an export's files and folders: safe on every common file system, and unique as
// Windows and macOS compare names.

// The longest name, in UTF-8 bytes, given to a file or folder: encrypted home folders
// (eCryptfs) take 143, every other common file system at least 255.
inline constexpr int kMaxNameBytes = 143;

// `text` made into a name that every common file system takes: no character that Windows,
// macOS or Linux refuses in a name, no control or invisible formatting character, no
// leading dot, no trailing dot or blank, no device name of Windows (CON, NUL, COM1, ...), at
// most `maxBytes` bytes of UTF-8 (cut between characters), never empty (`fallback` then,
// which must itself be safe).
QString safeFileName(const QString& text, int maxBytes = kMaxNameBytes,
                     const QString& fallback = QStringLiteral("无标题"));

// Hands out names that differ from every name handed out before by more than letter case or
// Unicode normalisation (as Windows and macOS compare names): "a.md", then "a (2).md", ...
class UniqueNames {
public:
    // `stem` must be safe (see safeFileName); `extension` includes its dot or is empty. The
    // result, suffix included, stays within kMaxNameBytes.
    QString take(const QString& stem, const QString& extension = QString());
    // Marks `name` as taken.
    void reserve(const QString& name);
    bool isTaken(const QString& name) const;

private:
    QSet<QString> m_taken;             // folded names
    QHash<QString, int> m_nextSuffix;  // per folded stem and extension, the next number to try
};

// The date part of a note's file name: "2024-05-17", or "无日期".
QString noteDateText(const QDateTime& date);
// The stem of a note's file name: its date and title, made safe.
QString noteFileStem(const ExportNote& note);
