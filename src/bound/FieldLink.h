#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "storage/Table.h"

// Ties a control to one field of a table's current row: tells the control when to show the
// field again, and when to hand in the text it holds (the table is about to post or move).
class FieldLink : public QObject {
    Q_OBJECT
public:
    explicit FieldLink(QObject* parent = nullptr);

    void bind(Table* table, const QString& field);
    Table* table() const { return m_table; }
    const QString& field() const { return m_field; }
    // The table is open and has the field; a control edits nothing otherwise.
    bool isActive() const {
        return m_table && m_table->isOpen() && m_table->fieldIndex(m_field) >= 0;
    }

    // The field of the current row; null when the table is closed or its view empty.
    QVariant value() const;
    // Puts the table into edit state (begins a new row on an empty view). On failure the error
    // box shows and false is returned.
    bool edit();
    // Writes `value` into the field (the table must be editing), through the error box guard.
    bool write(const QVariant& value);

    std::function<void()> onRecordChanged;  // the current row, its values or the state changed
    std::function<void()> onUpdateRecord;   // hand in pending text now

private:
    void recordChanged();

    QPointer<Table> m_table;
    QString m_field;
    QList<QMetaObject::Connection> m_connections;
    bool m_wasOpen = false;  // the table was open at the last change
};
