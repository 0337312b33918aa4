/*
 * Makes filter values: each maker puts one test into a Condition, and and_() returns a longer copy
 * and leaves the filter it is called on as it was.
 */
#include "storage/Filter.h"

Filter Filter::and_(Condition condition) const {
    Filter result = *this;
    result.m_conditions.append(std::move(condition));
    return result;
}

Condition Filter::equals(const QString& field, const QVariant& value) {
    return {Condition::Test::Equals, {field}, value};
}

Condition Filter::notEquals(const QString& field, const QVariant& value) {
    return {Condition::Test::NotEquals, {field}, value};
}

Condition Filter::contains(const QStringList& fields, const QString& text) {
    return {Condition::Test::Contains, fields, text};
}

Condition Filter::isTrue(const QString& field) {
    return {Condition::Test::IsTrue, {field}, {}};
}

// True also when the field is just one of several that a condition tests.
bool Filter::reads(const QString& field) const {
    for (const Condition& condition : m_conditions)
        if (condition.fields.contains(field)) return true;
    return false;
}
