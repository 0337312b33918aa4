#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace desktop {

// The small window that long work shows over the window it keeps busy: what is being done, and
// a bar with how far it has come (a moving bar while that cannot be known). It has no buttons;
// it goes when the work ends.
class ProgressDisplay : public QDialog {
    Q_OBJECT
public:
    ProgressDisplay(const QString& text, QWidget* owner);

    QString text() const;
    // 0 to 1; a negative fraction shows the moving bar.
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }

private:
    QLabel* m_text;
    QProgressBar* m_bar;
    double m_fraction = -1;
};

}  // namespace desktop
