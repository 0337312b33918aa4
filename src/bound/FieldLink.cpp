/*
 * Connects a control to one field of a table, with signals coming in and callbacks going out.
 * Table changes funnel into recordChanged(), which calls onRecordChanged; serveText() points that
 * at showFieldText(), so a text control gets either a ready text or a long-text job to make. In
 * the other direction textEdited() puts the row into edit state and handInText() writes the typed
 * text, while m_textPending tells whether the control holds text newer than the field.
 */
#include "bound/FieldLink.h"

#include "desktop/Desktop.h"

FieldLink::FieldLink(QObject* parent) : QObject(parent) {}

void FieldLink::bind(Table* table, const QString& field) {
    for (const auto& connection : m_connections) disconnect(connection);
    m_connections.clear();
    m_table = table;
    m_field = field;
    // Makes the recordChanged() below look the field up afresh, even when the previous table was
    // open too.
    m_wasOpen = false;
    if (table) {
        m_connections = {
            connect(table, &Table::reset, this, &FieldLink::recordChanged),
            connect(table, &Table::currentChanged, this, &FieldLink::recordChanged),
            connect(table, &Table::stateChanged, this, &FieldLink::recordChanged),
            connect(table, &Table::rowChanged, this,
                    [this](int position) {
                        if (position == m_table->position()) recordChanged();
                    }),
            connect(table, &Table::updateRecord, this,
                    [this] {
                        if (onUpdateRecord) onUpdateRecord();
                    }),
        };
    }
    recordChanged();
}

void FieldLink::recordChanged() {
    // The field is looked up by name when the table opens under the control, so that a data
    // file lacking it is reported as the window opens, not when the user first types.
    const bool open = m_table && m_table->isOpen();
    // Asked by name only when it is missing: reading a long value takes a while.
    if (open && !m_wasOpen)
        desktop::guard([&] {
            if (m_table->fieldIndex(m_field) < 0) m_table->value(m_field);
        });
    m_wasOpen = open;
    if (onRecordChanged) onRecordChanged();
}

QVariant FieldLink::value() const {
    if (!isActive() || m_table->fieldIndex(m_field) < 0) return {};
    return m_table->value(m_field);
}

bool FieldLink::edit() {
    if (!isActive()) return false;
    bool ok = false;
    desktop::guard([&] {
        m_table->edit();
        ok = true;
    });
    return ok;
}

void FieldLink::serveText(std::function<void(const QString&, bool)> showText,
                          std::function<QString()> typedText,
                          std::function<void(std::shared_ptr<LongText>)> showLongText) {
    m_showText = std::move(showText);
    m_typedText = std::move(typedText);
    m_showLongText = std::move(showLongText);
    onRecordChanged = [this] { showFieldText(); };
    onUpdateRecord = [this] { handInText(); };
}

void FieldLink::showFieldText() {
    if (m_textPending && isActive() && m_table->isEditing()) return;
    // Reached with typed text pending only when the row is no longer being edited or the link is
    // inactive: the typed text is given up and the field's value shows again.
    m_textPending = false;
    if (m_showLongText && isActive())
        if (std::shared_ptr<LongText> text = m_table->longText(m_field)) {
            m_showLongText(std::move(text));
            return;
        }
    m_showText(value().toString(), !isActive());
}

void FieldLink::textEdited() {
    if (m_textPending) return;
    // Set before edit(), because a state change signalled from inside it comes back to
    // showFieldText(), which would otherwise put the field's old text over the first keystroke.
    m_textPending = true;
    if (!edit()) {
        m_textPending = false;
        showFieldText();
    }
}

void FieldLink::handInText() {
    if (!m_textPending) return;
    // Cleared before writing, so that a call arriving while write() runs finds nothing left to
    // hand in.
    m_textPending = false;
    if (m_table->isEditing()) write(m_typedText());
}

bool FieldLink::write(const QVariant& value) {
    if (!isActive()) return false;
    bool ok = false;
    desktop::guard([&] {
        m_table->edit();
        m_table->setValue(m_field, value);
        ok = true;
    });
    return ok;
}
