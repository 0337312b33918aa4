/*
 * Binds a filter and a sort string to a table's fields, then picks and orders the rows of a
 * snapshot. compileFilter() looks up fields, converts operands and makes text matchers once, so
 * that meetsFilter() has only comparisons left for each row. selectRows() yields row indexes in
 * stored order, and sortRows() rearranges them. Values come from RowSnapshot::cell(), which reads
 * the file for one that is not at hand; needsDeferred() tells beforehand whether a filter or sort
 * touches the field this concerns.
 */
#include "storage/RowSelection.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string_view>

#include "platform/Background.h"
#include "storage/DataError.h"
#include "storage/RowSnapshot.h"
#include "storage/StoredValue.h"
#include "storage/TextMatch.h"

CompiledFilter compileFilter(const Filter& filter, const TableFields& fields) {
    CompiledFilter compiled;
    for (const Condition& condition : filter.conditions()) {
        CompiledCondition c{condition.test, {}, condition.operand, nullptr};
        for (const QString& field : condition.fields) c.fields.push_back(fields.require(field));
        // Refused here because such a condition could hold for no row, and because front() below
        // needs at least one field.
        if (c.fields.empty()) throw DataError(QStringLiteral("Field '' not found"));
        // The operand is converted by the type of the first field; the makers in Filter give these
        // two tests exactly one.
        if (c.test == Condition::Test::Equals || c.test == Condition::Test::NotEquals)
            c.operand =
                stored::fromValue(fields.types[size_t(c.fields.front())], condition.operand);
        else if (c.test == Condition::Test::Contains)
            c.matcher = std::make_shared<TextMatcher>(condition.operand.toString().toStdString());
        compiled.push_back(std::move(c));
    }
    return compiled;
}

// Conditions are joined by "and", the fields inside one by "or": with contains({a, b}, t) and
// isTrue(c), a row needs t in a or b, and c not zero. An empty filter is met by every row.
bool meetsFilter(const RowSnapshot& rows, int rowIndex, const CompiledFilter& filter) {
    for (const CompiledCondition& c : filter) {
        bool holds = false;
        for (int field : c.fields) {
            const QVariant& v = rows.cell(rowIndex, field);
            // A null value meets no test, NotEquals included, just as a comparison with null does
            // not hold in SQL. A null operand is treated the same way below.
            if (v.isNull()) continue;
            switch (c.test) {
                case Condition::Test::Equals:
                    holds = !c.operand.isNull() && v == c.operand;
                    break;
                case Condition::Test::NotEquals:
                    holds = !c.operand.isNull() && v != c.operand;
                    break;
                case Condition::Test::Contains: {
                    QByteArray scratch;
                    holds = c.matcher->foundIn(stored::textBytes(v, scratch));
                    break;
                }
                case Condition::Test::IsTrue:
                    holds = v.toLongLong() != 0;
                    break;
            }
            if (holds) break;
        }
        if (!holds) return false;
    }
    return true;
}

std::vector<int> selectRows(const RowSnapshot& rows, const CompiledFilter& filter) {
    const auto select = [&](int from, int to) {
        std::vector<int> view;
        for (int i = from; i < to; ++i)
            if (!rows.row(i).deleted && meetsFilter(rows, i, filter)) view.push_back(i);
        return view;
    };
    // A search through a long list's texts takes both cores, each half of the rows, when no
    // value has to be read from the file on the way.
    constexpr int kRowsWorthAThread = 20000;
    const bool searches = std::any_of(filter.begin(), filter.end(), [](const auto& c) {
        return c.test == Condition::Test::Contains;
    });
    // Two threads start at 40000 rows, 20000 for each. Every value must be at hand, since cell()
    // would otherwise use the connection and change the snapshot's caches from both threads. That
    // test walks the rows, so it comes last.
    if (!searches || rows.size() < 2 * kRowsWorthAThread || !rows.everyValueAtHand())
        return select(0, rows.size());
    const int middle = rows.size() / 2;
    auto [view, rest] = platform::inTwoHalves<std::vector<int>>(
        [&] { return select(0, middle); }, [&] { return select(middle, rows.size()); });
    // The first half holds only lower indexes, so appending the second keeps stored order.
    view.insert(view.end(), rest.begin(), rest.end());
    return view;
}

std::vector<SortKey> compileSort(const QString& sort, const TableFields& fields) {
    std::vector<SortKey> keys;
    for (const SortKey& key : parseSortOrder(sort)) {
        // Called for its exception alone: the key keeps the field's name, and sortRows() later
        // looks up the index without a check of its own.
        fields.require(key.field);
        keys.push_back(key);
    }
    return keys;
}

bool needsDeferred(const TableFields& fields, const CompiledFilter& filter, const QString& sort) {
    if (fields.deferred < 0) return false;
    for (const CompiledCondition& c : filter)
        if (std::find(c.fields.begin(), c.fields.end(), fields.deferred) != c.fields.end())
            return true;
    // An unknown sort field gives a negative index, which cannot equal the deferred one here.
    for (const SortKey& key : parseSortOrder(sort))
        if (fields.indexOf(key.field) == fields.deferred) return true;
    return false;
}

namespace {

// A date-time stored in the usual form "yyyy-MM-ddTHH:mm:ss" as the number yyyyMMddHHmmss,
// which orders as the text does; nothing for any other text.
std::optional<qint64> packedDateTime(std::string_view text) {
    static constexpr std::string_view kForm = "0000-00-00T00:00:00";
    if (text.size() != kForm.size()) return std::nullopt;
    qint64 number = 0;
    for (size_t i = 0; i < kForm.size(); ++i) {
        // A '0' in the form stands for any digit; the dashes, the T and the colons must match
        // exactly.
        if (kForm[i] != '0') {
            if (text[i] != kForm[i]) return std::nullopt;
        } else if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        } else {
            // "2024-03-05T07:08:09" becomes 20240305070809. Whether the date exists is not asked:
            // a month 99 is packed too, and still orders as its text does.
            number = number * 10 + (text[i] - '0');
        }
    }
    return number;
}

}  // namespace

void sortRows(const RowSnapshot& rows, std::vector<int>& view, const std::vector<SortKey>& keys) {
    if (keys.empty()) return;
    // Each key of every row in the view is looked up once; the sort then compares plain values.
    struct Column {
        FieldType type;
        bool descending;
        std::vector<const QCollatorSortKey*> text;
        std::vector<std::string_view> bytes;
        std::vector<qint64> numbers;
        std::vector<bool> null;
        std::vector<QByteArray> scratch;  // holds bytes that had to be made
    };
    std::vector<Column> columns;
    columns.reserve(keys.size());
    for (const SortKey& key : keys) {
        const int field = rows.fields().indexOf(key.field);
        Column& column = columns.emplace_back();
        column.type = rows.fields().types[size_t(field)];
        column.descending = key.descending;
        column.null.resize(view.size());
        // One slot for each row: a view in `bytes` may point to data held there, which must live
        // until the sort is done.
        column.scratch.resize(view.size());
        // Gives the list of keys its full size before pointers into it are taken below; growing it
        // later would leave them dangling.
        if (column.type == FieldType::Text) rows.makeCollationKeys(field, view);
        for (size_t p = 0; p < view.size(); ++p) {
            const QVariant& value = rows.cell(view[p], field);
            // A null still gets an entry in the column's list, so that position p means the same
            // row in all of them.
            column.null[p] = value.isNull();
            if (column.type == FieldType::Text)
                column.text.push_back(&rows.collationKey(view[p], field));
            else if (column.type == FieldType::DateTime)
                column.bytes.push_back(stored::textBytes(value, column.scratch[p]));
            else
                column.numbers.push_back(value.toLongLong());
        }
        // Dates all in the usual form compare as numbers held side by side, which a long list
        // sorts much faster than texts spread over the memory.
        if (column.type == FieldType::DateTime) {
            std::vector<qint64> numbers(view.size());
            // A single value in another form leaves the whole column to be compared as text, since
            // a packed number and a text have no common order.
            bool packed = true;
            for (size_t p = 0; p < view.size() && packed; ++p) {
                // The 0 left here for a null is not compared: the sort looks at the null marks
                // first.
                if (column.null[p]) continue;
                const auto number = packedDateTime(column.bytes[p]);
                packed = number.has_value();
                numbers[p] = number.value_or(0);
            }
            if (packed) {
                // The type now only tells the comparison below which list to read.
                column.type = FieldType::Integer;
                column.numbers = std::move(numbers);
                column.bytes.clear();
                column.scratch.clear();
            }
        }
    }
    // What is sorted are positions in the view, because the columns are laid out by position and
    // not by row index.
    std::vector<int> order(view.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (const Column& c : columns) {
            int result;
            // With a null and b not, 0 - 1 = -1 puts a first; two nulls give 0 and leave it to the
            // next key. A descending key turns this round as well, so its nulls come last.
            if (c.null[size_t(a)] || c.null[size_t(b)])
                result = int(c.null[size_t(b)]) - int(c.null[size_t(a)]);  // null sorts first
            else if (c.type == FieldType::Text)
                result = c.text[size_t(a)]->compare(*c.text[size_t(b)]);
            else if (c.type == FieldType::DateTime)
                result = c.bytes[size_t(a)].compare(c.bytes[size_t(b)]);
            else
                result = c.numbers[size_t(a)] < c.numbers[size_t(b)]
                             ? -1
                             : c.numbers[size_t(a)] > c.numbers[size_t(b)];
            if (result != 0) return c.descending ? result > 0 : result < 0;
        }
        // Equal in every key: neither comes before the other, so the stable sort keeps the view's
        // order, under descending keys too.
        return false;
    });
    // Turns positions back into row indexes: a view {4, 7, 9} with the order {2, 0, 1} becomes {9,
    // 4, 7}.
    std::vector<int> sorted;
    sorted.reserve(order.size());
    for (int i : order) sorted.push_back(view[size_t(i)]);
    view = std::move(sorted);
}
