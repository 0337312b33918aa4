#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QVariant>

#include "storage/Filter.h"
#include "storage/SortOrder.h"

class RowSnapshot;
class TextMatcher;
struct TableFields;

// Which rows of a snapshot a cursor shows, and in what order.

// A filter's condition bound to a table's fields: field indexes and an operand in stored form.
struct CompiledCondition {
    Condition::Test test;
    std::vector<int> fields;
    QVariant operand;
    std::shared_ptr<const TextMatcher> matcher;  // for Contains
};
using CompiledFilter = std::vector<CompiledCondition>;

// Throws "Field '%s' not found" for a field the table lacks, and DataError for an operand that
// does not read as its field's type.
CompiledFilter compileFilter(const Filter& filter, const TableFields& fields);
// The keys of a sort string (see parseSortOrder); throws "Field '%s' not found" as above.
std::vector<SortKey> compileSort(const QString& sort, const TableFields& fields);
// Whether the filter or the sort reads the deferred field, whose values must then all be read.
bool needsDeferred(const TableFields& fields, const CompiledFilter& filter, const QString& sort);

bool meetsFilter(const RowSnapshot& rows, int rowIndex, const CompiledFilter& filter);
// The rows that are not deleted and meet `filter`, as indexes in stored order.
std::vector<int> selectRows(const RowSnapshot& rows, const CompiledFilter& filter);
// Puts `view`, indexes of rows, in the order of `keys`; rows that compare equal keep their
// order. A null value comes before every other; text sorts in pinyin order, dates as their
// stored text, integers and Booleans as numbers.
void sortRows(const RowSnapshot& rows, std::vector<int>& view, const std::vector<SortKey>& keys);
