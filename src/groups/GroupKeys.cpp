/*
 * Flags each used key, then returns the first unflagged one: 0, 1, 1, 3 in any order give 2.
 */
#include "groups/GroupKeys.h"

#include <array>

std::optional<int> smallestFreeGroupKey(const QList<qint64>& used) {
    std::array<bool, kGroupKeyCount> taken{};
    for (qint64 key : used)
        if (key >= 0 && key < kGroupKeyCount) taken[size_t(key)] = true;
    for (int key = 0; key < kGroupKeyCount; ++key)
        if (!taken[size_t(key)]) return key;
    return std::nullopt;
}
