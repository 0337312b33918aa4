#pragma once

#include <QSpinBox>

// An integer spin box without bounds whose value is its text: any integer is taken, the
// arrows and the Up and Down keys step by one, and a text that is not a number counts as 0.
class SpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);

    int textValue() const;
    void setTextValue(int value);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;
    StepEnabled stepEnabled() const override;
};
