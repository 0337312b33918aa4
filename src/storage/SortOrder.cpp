/*
 * Splits a sort text into keys in one pass; blank parts are dropped, and field names are not
 * checked against a table.
 */
#include "storage/SortOrder.h"

#include <QRegularExpression>

QList<SortKey> parseSortOrder(const QString& text) {
    QList<SortKey> keys;
    for (const QString& part : text.split(QLatin1Char(','))) {
        QString field = part.trimmed();
        if (field.isEmpty()) continue;
        SortKey key;
        const qsizetype blank = field.lastIndexOf(QRegularExpression(QStringLiteral("\\s")));
        // Only a trailing ASC or DESC is cut off: "unit price" stays whole, while "name  desc"
        // leaves "name ", hence the second trim.
        if (blank > 0) {
            const QString word = field.mid(blank + 1);
            if (word.compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0) {
                key.descending = true;
                field.truncate(blank);
            } else if (word.compare(QLatin1String("ASC"), Qt::CaseInsensitive) == 0) {
                field.truncate(blank);
            }
        }
        key.field = field.trimmed();
        keys.append(key);
    }
    return keys;
}
