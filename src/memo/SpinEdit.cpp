#include "memo/SpinEdit.h"

#include <limits>

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

namespace {

int readInteger(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent) {
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(false);
}

int SpinEdit::textValue() const {
    return readInteger(lineEdit()->text());
}

void SpinEdit::setTextValue(int value) {
    setValue(value);
    lineEdit()->setText(QString::number(value));
}

QValidator::State SpinEdit::validate(QString& input, int& /*pos*/) const {
    // Like a plain number box: digits and signs may be typed, in any order.
    for (const QChar c : input)
        if (!c.isDigit() && c != QLatin1Char('-') && c != QLatin1Char('+') && c != QLatin1Char(' '))
            return QValidator::Invalid;
    return QValidator::Acceptable;
}

void SpinEdit::fixup(QString& /*input*/) const {}

int SpinEdit::valueFromText(const QString& text) const {
    // Qt's own reading takes "+", "-" and the like for the lowest integer.
    return readInteger(text);
}

QString SpinEdit::textFromValue(int value) const {
    // Qt shows its value again when the box is left or Enter is pressed: a typed text that
    // reads as that value is kept as it is; any other value is shown without group separators.
    const QString typed = lineEdit()->text();
    return readInteger(typed) == value ? typed : QString::number(value);
}

void SpinEdit::stepBy(int steps) {
    const qint64 next = qint64(textValue()) + steps;
    setTextValue(int(std::clamp<qint64>(next, minimum(), maximum())));
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
    return QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
}

void SpinEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        event->ignore();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

void SpinEdit::wheelEvent(QWheelEvent* event) {
    event->ignore();
}
