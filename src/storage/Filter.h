#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// One test on a row. With several fields, the test holds when it holds for any of them.
struct Condition {
    enum class Test { Equals, NotEquals, Contains, IsTrue };

    Test test = Test::Equals;
    QStringList fields;
    QVariant operand;

    friend bool operator==(const Condition&, const Condition&) = default;
};

// A table filter as a value: the conditions that every row of the view meets. Two filters are
// the same condition exactly when they compare equal, so setting an equal filter again can be
// recognised and skipped. Operands are only ever values: a search text is never parsed.
class Filter {
public:
    Filter() = default;  // no condition: every row

    static Filter where(Condition condition) { return Filter().and_(std::move(condition)); }
    Filter and_(Condition condition) const;

    static Condition equals(const QString& field, const QVariant& value);
    static Condition notEquals(const QString& field, const QVariant& value);
    // The text occurs, by the program's one contains rule, in any of `fields`.
    static Condition contains(const QStringList& fields, const QString& text);
    static Condition isTrue(const QString& field);

    bool isEmpty() const { return m_conditions.isEmpty(); }
    const QList<Condition>& conditions() const { return m_conditions; }
    // Whether a condition tests `field`.
    bool reads(const QString& field) const;

    friend bool operator==(const Filter&, const Filter&) = default;

private:
    QList<Condition> m_conditions;
};
