#pragma once

#include <optional>

#include <QList>

// Groups are keyed 0..255. A group keeps its key for its whole life, notes and the settings
// row refer to a group by key only, and no two group rows hold the same key.
inline constexpr int kGroupKeyCount = 256;

// The smallest key of 0..255 that `used` does not hold; nothing when all 256 are used. Values
// outside 0..255 are ignored.
std::optional<int> smallestFreeGroupKey(const QList<qint64>& used);
