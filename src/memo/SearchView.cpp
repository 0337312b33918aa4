#include "memo/SearchView.h"

#include <algorithm>
#include <iterator>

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

Filter markMatch(qint64 key, const QString& text) {
    return groupFilter(key).and_(Filter::contains({kTitle, kBody}, text));
}

// The statements of each function below, run in one transaction, leave exactly the matching
// notes marked. Each writes only the notes whose mark changes, so searching again, or saving a
// note in the mark view, rewrites almost nothing.

QList<QPair<QString, QVariantList>> markStatements(qint64 key, const QString& text) {
    const QString matches =
        QStringLiteral("(分组=?1 AND (contains(标题, ?2) OR contains(内容, ?2)))");
    return {
        {QStringLiteral("UPDATE 备忘录 SET 筛选=0 WHERE 筛选 AND NOT coalesce(%1, 0)").arg(matches),
         {key, text}},
        {QStringLiteral("UPDATE 备忘录 SET 筛选=1 WHERE coalesce(筛选, 0)=0 AND %1").arg(matches),
         {key, text}},
    };
}

QList<QPair<QString, QVariantList>> markStatements(std::vector<qint64> marked,
                                                   std::vector<qint64> matching) {
    std::sort(marked.begin(), marked.end());
    std::sort(matching.begin(), matching.end());
    std::vector<qint64> unmark, mark;
    std::set_difference(marked.begin(), marked.end(), matching.begin(), matching.end(),
                        std::back_inserter(unmark));
    std::set_difference(matching.begin(), matching.end(), marked.begin(), marked.end(),
                        std::back_inserter(mark));
    // The keys are the notes' own numbers, written out as numbers: nothing a user typed.
    const auto setMark = [](int value, const std::vector<qint64>& keys) {
        QByteArray list;
        for (const qint64 key : keys) list += QByteArray::number(key) + ',';
        list.chop(1);
        return QPair<QString, QVariantList>(
            QStringLiteral("UPDATE 备忘录 SET 筛选=%1 WHERE rowid IN (%2)")
                .arg(value)
                .arg(QString::fromLatin1(list)),
            {});
    };
    QList<QPair<QString, QVariantList>> statements;
    if (!unmark.empty()) statements.append(setMark(0, unmark));
    if (!mark.empty()) statements.append(setMark(1, mark));
    return statements;
}
