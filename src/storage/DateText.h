#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

// Dates live in the data file as ISO 8601 text in local time ("2024-05-17T00:00:00"), which
// sorts in date order as plain text.
QString storedDateText(const QDateTime& dateTime);
QDateTime dateTimeFromStored(const QString& stored);

// What the note list shows: the date alone at midnight, else date and time.
QString displayDateText(const QString& stored);

// Reads a date typed by the user: year-month-day with "-", "/" or "." between, an optional
// time of hours and minutes (and seconds), or the stored ISO form. Nothing when invalid.
std::optional<QDateTime> parseDateTimeText(const QString& text);
