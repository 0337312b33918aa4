#pragma once

#include <functional>
#include <memory>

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

    // --- For a control that edits the field as text (BoundMemo, BoundLineEdit). The first
    // keystroke puts the table into edit state; the typed text reaches the field when the
    // control loses the focus or the table asks for it, before it posts or moves. While typed
    // text is pending, the field is not shown over it.
    //
    // Makes this link a text control's: `showText` puts the field's text into the control,
    // read-only when the table is closed; `typedText` reads what the control holds;
    // `showLongText`, when given, takes the place of showText for a text that takes a while to
    // make (Table::longText()), which the control makes beside the window and then hands back
    // to the table (Table::keepText()). Takes the place of onRecordChanged and onUpdateRecord.
    void serveText(std::function<void(const QString& text, bool readOnly)> showText,
                   std::function<QString()> typedText,
                   std::function<void(std::shared_ptr<LongText> text)> showLongText = {});
    void textEdited();  // the user changed the control's text
    void handInText();  // the typed text, if any, goes into the field now (focus out)

private:
    void recordChanged();
    void showFieldText();

    QPointer<Table> m_table;
    QString m_field;
    QList<QMetaObject::Connection> m_connections;
    std::function<void(const QString&, bool)> m_showText;
    std::function<QString()> m_typedText;
    std::function<void(std::shared_ptr<LongText>)> m_showLongText;
    bool m_textPending = false;  // typed text not yet in the field
    bool m_wasOpen = false;      // the table was open at the last change
};
