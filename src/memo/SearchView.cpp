#include "memo/SearchView.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include <QStringList>

#include "storage/Connection.h"
#include "storage/Table.h"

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

namespace {

// The notes of `keys` given mark `mark`.
void writeMarks(QList<QPair<QString, QVariantList>>& statements, const std::vector<qint64>& keys,
                bool mark) {
    const QString sql = QStringLiteral("UPDATE 备忘录 SET 筛选=?1 WHERE rowid=?2");
    for (const qint64 key : keys) statements.append({sql, {mark ? 1 : 0, key}});
}

}  // namespace

QList<QPair<QString, QVariantList>> markStatements(const Table& notes, qint64 key,
                                                   const QString& text) {
    // The notes are chosen among the group's, which its index gives, by their texts as the
    // list holds them; read from the file those take the engine a decryption of every page of
    // the group, each time. The marked notes are those of the marks' own index.
    Connection& file = notes.connection();
    const auto matching = notes.keysWhere(
        groupFilter(key).and_(Filter::contains(QStringList{kTitle, kBody}, text)),
        file.rowids(QStringLiteral("SELECT rowid FROM 备忘录 WHERE 分组=?1 ORDER BY rowid"),
                    {key}));
    if (matching) {
        // In the index's order: asked in the keys' order the engine reads the whole table.
        std::vector<qint64> marked =
            file.rowids(QStringLiteral("SELECT rowid FROM 备忘录 WHERE 筛选"));
        std::sort(marked.begin(), marked.end());
        std::vector<qint64> marking, unmarking;
        std::set_difference(matching->begin(), matching->end(), marked.begin(), marked.end(),
                            std::back_inserter(marking));
        std::set_difference(marked.begin(), marked.end(), matching->begin(), matching->end(),
                            std::back_inserter(unmarking));
        QList<QPair<QString, QVariantList>> statements;
        writeMarks(statements, unmarking, false);
        writeMarks(statements, marking, true);
        return statements;
    }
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
