#pragma once

#include <QFrame>

class QLabel;
class QProgressBar;

namespace desktop {

// The small panel that long work shows over the window it keeps busy: what is being done, and
// a bar with how far it has come (a moving bar while that cannot be known). It has no buttons;
// it goes when the work ends. It lies inside the window rather than in a window of its own, so
// that showing it takes neither the keyboard nor the focus from anything (an open cell editor
// stays open) and it stands where the window stands on every desktop.
class ProgressDisplay : public QFrame {
    Q_OBJECT
public:
    // Over the middle of `owner`'s window.
    ProgressDisplay(const QString& text, QWidget* owner);

    QString text() const;
    // 0 to 1; a negative fraction shows the moving bar.
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void centre();

    QLabel* m_text;
    QProgressBar* m_bar;
    double m_fraction = -1;
};

}  // namespace desktop
