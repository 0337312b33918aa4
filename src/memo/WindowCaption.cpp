#include "memo/WindowCaption.h"

QString windowCaption(const QDate& today) {
    static const QString kWeekdays = QStringLiteral("日一二三四五六");  // Sunday first
    return QStringLiteral("Tarvik备忘录 2.0 ") + today.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(" 星期") + kWeekdays[today.dayOfWeek() % 7];
}
