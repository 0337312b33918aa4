#include "memo/SearchView.h"

namespace {
const QString kGroup = QStringLiteral("分组");
const QString kTitle = QStringLiteral("标题");
const QString kBody = QStringLiteral("内容");
const QString kCombined = QStringLiteral("综合");
}  // namespace

Filter groupFilter(qint64 key) {
    return Filter::where(Filter::equals(kGroup, key));
}

Filter markFilter() {
    return Filter::where(Filter::isTrue(QStringLiteral("筛选")));
}

SearchView chooseSearchView(bool allGroups, const QString& field, qint64 groupKey,
                            const QString& text) {
    const bool combined = field == kCombined;
    if (!allGroups && combined) return {markFilter(), true};
    const Condition contains =
        Filter::contains(combined ? QStringList{kTitle, kBody} : QStringList{field}, text);
    if (allGroups) return {Filter::where(contains), false};
    return {groupFilter(groupKey).and_(contains), false};
}

QList<QPair<QString, QVariantList>> markStatements(qint64 key, const QString& text) {
    // Together, in one transaction, the two leave exactly the matching notes of the group
    // marked. Each writes only the notes whose mark changes, so searching again, or saving a
    // note in the mark view, rewrites almost nothing.
    const QString matches =
        QStringLiteral("(分组=?1 AND (contains(标题, ?2) OR contains(内容, ?2)))");
    return {
        {QStringLiteral("UPDATE 备忘录 SET 筛选=0 WHERE 筛选 AND NOT coalesce(%1, 0)").arg(matches),
         {key, text}},
        {QStringLiteral("UPDATE 备忘录 SET 筛选=1 WHERE coalesce(筛选, 0)=0 AND %1").arg(matches),
         {key, text}},
    };
}
