/*
 * Draws a framed panel as a child of the owner's top-level window and keeps it centred there
 * through an event filter on that window. The bar starts out moving, and setFraction() switches it
 * between that and a measured bar. Without an owner there is no parent, so nothing is watched or
 * centred.
 */
#include "desktop/ProgressDisplay.h"

#include <algorithm>

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "desktop/Fonts.h"

namespace desktop {

namespace {

constexpr int kSteps = 1000;

}  // namespace

ProgressDisplay::ProgressDisplay(const QString& text, QWidget* owner)
    : QFrame(owner ? owner->window() : nullptr) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(text);
    setFont(songti(12));
    m_text = new QLabel(text, this);
    m_bar = new QProgressBar(this);
    m_bar->setAccessibleName(text);
    m_bar->setFocusPolicy(Qt::NoFocus);
    m_bar->setTextVisible(false);
    m_bar->setRange(0, 0);
    m_bar->setMinimumWidth(240);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    if (parentWidget()) {
        parentWidget()->installEventFilter(this);  // stays in the middle as the window resizes
        centre();
        raise();
    }
}

QString ProgressDisplay::text() const {
    return m_text->text();
}

void ProgressDisplay::setFraction(double fraction) {
    m_fraction = fraction;
    if (fraction < 0) {
        // With minimum and maximum both 0, QProgressBar shows its moving busy bar.
        m_bar->setRange(0, 0);
        return;
    }
    m_bar->setRange(0, kSteps);
    // Capped at the full bar: 0.25 gives step 250, and 1.5 gives 1000.
    m_bar->setValue(int(std::min(1.0, fraction) * kSteps));
}

bool ProgressDisplay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) centre();
    return QFrame::eventFilter(watched, event);
}

void ProgressDisplay::centre() {
    // In a window smaller than the size hint the panel shrinks to fit: at 200 pixels wide it gets
    // width 200 and left edge 0.
    const QSize size = sizeHint().boundedTo(parentWidget()->size());
    setGeometry(QRect(QPoint((parentWidget()->width() - size.width()) / 2,
                             (parentWidget()->height() - size.height()) / 2),
                      size));
}

}  // namespace desktop
