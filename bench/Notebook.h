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

}  // namespace bench
