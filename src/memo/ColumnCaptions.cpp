/*
 * Starts with two plain titles and replaces at most one, by comparing the whole sort text exactly.
 */
#include "memo/ColumnCaptions.h"

ColumnCaptions columnCaptions(const QString& sort) {
    ColumnCaptions captions{QStringLiteral("日期"), QStringLiteral("标题")};
    // Case and spacing count here: "日期 asc" would leave both titles plain.
    if (sort == QStringLiteral("日期 ASC"))
        captions.date = QStringLiteral("日期 ▲");
    else if (sort == QStringLiteral("日期 DESC"))
        captions.date = QStringLiteral("日期 ▼");
    else if (sort == QStringLiteral("标题 ASC"))
        captions.title = QStringLiteral("标题 ▲");
    else if (sort == QStringLiteral("标题 DESC"))
        captions.title = QStringLiteral("标题 ▼");
    return captions;
}
