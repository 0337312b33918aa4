/*
 * Joins the product title, the date and one weekday character; Sunday is day 7, and 7 % 7 picks
 * index 0.
 */
#include "memo/WindowCaption.h"

#include "platform/ProductTitle.h"

QString windowCaption(const QDate& today) {
    static const QString kWeekdays = QStringLiteral("日一二三四五六");  // Sunday first
    return platform::kProductTitle + QLatin1Char(' ') +
           today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 星期") +
           kWeekdays[today.dayOfWeek() % 7];
}
