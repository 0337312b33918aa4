/*
 * Turns date text into QDateTime and back; stored and typed text pass through the same parser, so
 * a stored value may take any form a user may type.
 */
#include "storage/DateText.h"

#include <QRegularExpression>

namespace {
const QString kStoredFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
}

QString storedDateText(const QDateTime& dateTime) {
    return dateTime.toString(kStoredFormat);
}

QDateTime dateTimeFromStored(const QString& stored) {
    const auto parsed = parseDateTimeText(stored);
    return parsed ? *parsed : QDateTime();
}

QString displayDateText(const QString& stored) {
    const QDateTime dateTime = dateTimeFromStored(stored);
    // Text that does not parse is shown as it stands, not as a blank.
    if (!dateTime.isValid()) return stored;
    if (dateTime.time() == QTime(0, 0)) return dateTime.toString(QStringLiteral("yyyy-MM-dd"));
    return dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::optional<QDateTime> parseDateTimeText(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,4})[-/.](\\d{1,2})[-/.](\\d{1,2})"
                       "(?:[T\\s]+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2})(?:\\.\\d+)?)?)?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    // Groups left out capture nothing and read as 0: "2024/5/7 9:30" gives 09:30:00, a date alone
    // midnight.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.captured(6).toInt());
    // The pattern checks only digit counts, so 2024-02-30 or 25:00 gets this far.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time);
}
