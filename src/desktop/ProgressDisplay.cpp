#include "desktop/ProgressDisplay.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "desktop/Fonts.h"

namespace desktop {

namespace {

constexpr int kSteps = 1000;

}  // namespace

ProgressDisplay::ProgressDisplay(const QString& text, QWidget* owner)
    // A title and no close box: it goes by itself when the work ends.
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(owner ? owner->window()->windowTitle() : text);
    setAccessibleName(text);
    setFont(songti(12));
    m_text = new QLabel(text, this);
    m_bar = new QProgressBar(this);
    m_bar->setAccessibleName(text);
    m_bar->setTextVisible(false);
    m_bar->setRange(0, 0);
    m_bar->setMinimumWidth(240);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
}

QString ProgressDisplay::text() const {
    return m_text->text();
}

void ProgressDisplay::setFraction(double fraction) {
    m_fraction = fraction;
    if (fraction < 0) {
        m_bar->setRange(0, 0);
        return;
    }
    m_bar->setRange(0, kSteps);
    m_bar->setValue(int(std::min(1.0, fraction) * kSteps));
}

}  // namespace desktop
