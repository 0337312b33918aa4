#pragma once

#include <functional>

#include <QtGlobal>

namespace platform {

// How far long work has come: `done` of `total` steps, in the unit the work names (bytes of a
// copy, files, values read). Told on the thread doing the work, now and then; a total of 0 or
// less says that how far cannot be known. An empty one is told nothing.
using Progress = std::function<void(qint64 done, qint64 total)>;

}  // namespace platform
