#pragma once

#include <QSpinBox>

// An integer spin box without bounds whose value is its text: any integer is taken, the
// arrows and the Up and Down keys step by one, and a text that is not a number counts as 0.
// What was typed stays as it was typed; only a step writes a new text, in plain digits. The
// wheel and PageUp/PageDown change nothing.
class SpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);

    int textValue() const;
    void setTextValue(int value);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    int valueFromText(const QString& text) const override;
    QString textFromValue(int value) const override;
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};
