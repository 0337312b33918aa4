#pragma once

#include <QString>

// Large notebooks for measuring: `count` notes in 20 groups, titles of about 15 Chinese
// characters, bodies of about 2 KB of mixed Chinese and ASCII text, the same for the same seed.
// A few notes hold the rare words below, so searches can find "a few" or "none".
namespace bench {

inline const QString kRareChinese = QStringLiteral("琥珀色的猫");
inline const QString kRareAscii = QStringLiteral("zebra-quartz");
inline const QString kAbsent = QStringLiteral("不存在的词xyzzy");
constexpr int kGroups = 20;

// Writes the notebook to `path` (replacing nothing: the file must not exist).
void writeNotebook(const QString& path, int count, quint64 seed);

// The body of one large note: `lines` short lines of mixed Chinese and ASCII text (about 28
// bytes each, so a million make 28 MB), the same for the same count.
QString largeBody(int lines);

// A new user's notebook whose group "默认" holds one large note first, the current note when
// the window opens, and a few ordinary ones after it: its body `lines` lines of largeBody(), its
// title "大笔记" followed by `titleCharacters` more characters. Writes to `path` (the file must
// not exist).
void writeLargeNoteNotebook(const QString& path, int lines, int titleCharacters = 0);

}  // namespace bench
