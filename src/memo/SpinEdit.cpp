#include "memo/SpinEdit.h"

#include <limits>

#include <QLineEdit>

SpinEdit::SpinEdit(QWidget* parent) : QSpinBox(parent) {
    setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(false);
}

int SpinEdit::textValue() const {
    bool ok = false;
    const int value = lineEdit()->text().trimmed().toInt(&ok);
    return ok ? value : 0;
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

void SpinEdit::stepBy(int steps) {
    const qint64 next = qint64(textValue()) + steps;
    setTextValue(int(std::clamp<qint64>(next, minimum(), maximum())));
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
    return QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
}
