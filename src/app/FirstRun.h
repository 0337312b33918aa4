#pragma once

#include <QList>
#include <QRect>

#include "storage/DataFile.h"

// What a new data file holds: the account without a password, a settings row for a window of
// the design size in the middle of `screen` with the design font, the all-groups row and one
// ordinary group, which the group selector shows, so that a note can be added at once.
QList<SeedRow> firstRunRows(const QRect& screen);
