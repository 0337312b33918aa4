#pragma once

#include <QString>

// The name of the group that stands for every group (key 0 in a new file): the note list's
// selector shows every note under it, no note is filed in it, and the group manager keeps it.
inline const QString kAllGroups = QStringLiteral("全部");
