/*
 * Places five labels in a fixed-size dialog and turns mouse input on them into actions. The event
 * filter sits on each label: moves and leaves change the look of the two link lines, while a left
 * press is remembered in m_pressedOn and a release inside the same label goes to click(), which
 * picks the handler. The bare background takes the same route through mousePressEvent and
 * mouseReleaseEvent, with the dialog itself as the target. Link handlers hand a URL to the
 * desktop; the other handlers close the box.
 */
#include "about/AboutBox.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>

#include "Deployment.h"
#include "desktop/Desktop.h"
#include "desktop/Fonts.h"
#include "platform/ProductTitle.h"

namespace {

const QColor kHoverColor(0, 0, 255);

// Hover look of a link line: blue and underlined while the pointer is over it. Its other font
// styles stay as they are.
void showHover(QLabel* label, bool hovered) {
    // Palette and font are copied, changed and set back, because the label hands out its own only
    // for reading.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, hovered ? kHoverColor : QColor(Qt::black));
    label->setPalette(palette);
    QFont font = label->font();
    font.setUnderline(hovered);
    label->setFont(font);
}

}  // namespace

// The constant holds a bare host, which Label_zhy shows as it stands; the scheme is added only for
// the desktop.
QString TForm_gy::homePageUrl() {
    return QStringLiteral("http://") + QString::fromUtf8(deployment::kHomePageHost);
}

// Percent-encoding leaves pure ASCII, so fromLatin1 loses nothing: 网 is three bytes in UTF-8 and
// becomes %E7%BD%91.
QString TForm_gy::emailUrl() {
    // A desktop takes a URL: the subject goes percent-encoded in UTF-8.
    return QStringLiteral("mailto:") + QString::fromUtf8(deployment::kEmailAddress) +
           QStringLiteral("?subject=") +
           QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("网友来信")));
}

// CustomizeWindowHint turns off the default title bar hints, so just the ones listed are asked
// for; there is no maximize button among them.
TForm_gy::TForm_gy(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("关于"));
    setFocusPolicy(Qt::NoFocus);

    // Labels keep their designed size, but never cut their text: faces standing in for 宋体
    // may be wider, and the maker's addresses may be long.
    const auto label = [this](const QString& caption, int left, int top, int width, int height) {
        auto* l = new QLabel(caption, this);
        l->setFont(desktop::songti(12));
        const QSize needed = l->sizeHint();
        l->setGeometry(left, top, std::max(width, needed.width()),
                       std::max(height, needed.height()));
        // The mouse events of a label arrive at the label first, so the dialog can tell which line
        // was hit only by filtering them.
        l->installEventFilter(this);
        return l;
    };
    Label_tools = label(platform::kProductTitle, 12, 16, 114, 12);
    Label_zhy = label(QStringLiteral("主页：") + QString::fromUtf8(deployment::kHomePageHost), 12,
                      39, 132, 12);
    Label_email = label(QStringLiteral("电邮：") + QString::fromUtf8(deployment::kEmailAddress), 12,
                        62, 131, 12);
    Label_tel = label(QStringLiteral("手机：") + QString::fromUtf8(deployment::kPhoneNumber) +
                          QStringLiteral(" 微信同 支持定制"),
                      12, 85, 251, 12);
    // right() is left + width - 1. At the designed widths the three lines end at 125, 143 and 142,
    // so the icon stays at 188; it moves only when a line reaches past 176. Label_tel is left out
    // because it runs below the icon, from y 85 against the icon's last row at 46.
    const int textRight = std::max({Label_tools->geometry().right(), Label_zhy->geometry().right(),
                                    Label_email->geometry().right()});
    Image = label(QString(), std::max(188, textRight + 12), 15, 32, 32);
    // At the designed sizes the width is the largest of 248, 219 + 29 and 262 + 1, so 263, and the
    // height is 96 + 13 = 109. Wider or taller text enlarges the box instead of being clipped.
    setFixedSize(std::max({248, Image->geometry().right() + 29, Label_tel->geometry().right() + 1}),
                 std::max(109, Label_tel->geometry().bottom() + 13));
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) Image->setPixmap(icon.pixmap(32, 32));

    for (QLabel* link : {Label_zhy, Label_email}) {
        // Sets the resting look explicitly, so a link looks the same before the first hover as
        // after the pointer leaves.
        showHover(link, false);
        link->setCursor(Qt::PointingHandCursor);
        // Without tracking, move events come only while a button is held, and the hover look would
        // not appear.
        link->setMouseTracking(true);
    }
    Label_zhy->setToolTip(QStringLiteral("访问主页"));
    Label_email->setToolTip(QStringLiteral("给作者发邮件"));
}

// ---------------------------------------------------------------------------------------------
// Mouse

bool TForm_gy::eventFilter(QObject* watched, QEvent* event) {
    // Moves and leaves are only observed and still reach the label; left button events are
    // consumed.
    switch (event->type()) {
        case QEvent::MouseMove:
            if (watched == Label_zhy) desktop::guard([this] { Label_zhyMouseMove(); });
            if (watched == Label_email) desktop::guard([this] { Label_emailMouseMove(); });
            break;
        case QEvent::Leave:
            if (watched == Label_zhy) desktop::guard([this] { Label_zhyMouseLeave(); });
            if (watched == Label_email) desktop::guard([this] { Label_emailMouseLeave(); });
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease: {
            // A label's own click; it must not reach the dialog as a click on its background.
            // The second press of a double click is no click of its own.
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            if (event->type() == QEvent::MouseButtonPress) {
                m_pressedOn = watched;
            } else if (event->type() == QEvent::MouseButtonDblClick) {
                // A double click arrives as press, release, double click, release. Clearing the
                // target here makes the last release match nothing, so a link is opened once.
                m_pressedOn = nullptr;
            } else {
                // The label keeps the mouse while the button is down and gets the release even
                // outside its area. Checking the position lets the user drag off the label to call
                // the click off.
                const bool inside =
                    static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint());
                if (m_pressedOn == watched && inside) click(watched);
                m_pressedOn = nullptr;
            }
            return true;
        }
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm_gy::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_pressedOn = this;
    QDialog::mousePressEvent(event);
}

void TForm_gy::mouseReleaseEvent(QMouseEvent* event) {
    // Decided before m_pressedOn is cleared below. A press that began on a label leaves another
    // target there, so it cannot count as a click on the background.
    const bool clicked = event->button() == Qt::LeftButton && m_pressedOn == this &&
                         rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) m_pressedOn = nullptr;
    if (clicked) click(this);
    QDialog::mouseReleaseEvent(event);
}

// Common end of both click routes; the target is compared by pointer, and one that matches nothing
// is ignored.
void TForm_gy::click(QObject* target) {
    desktop::guard([&] {
        if (target == Label_zhy)
            Label_zhyClick();
        else if (target == Label_email)
            Label_emailClick();
        else if (target == Label_tools)
            Label_toolsClick();
        else if (target == Label_tel)
            Label_telClick();
        else if (target == Image)
            ImageClick();
        else if (target == this)
            FormClick();
    });
}

// QDialog's own handler would reject the dialog on Escape, so the key is accepted here and not
// passed on. Other keys, and Escape with a modifier, go to the base class.
void TForm_gy::keyPressEvent(QKeyEvent* event) {
    // No button is the cancel button: Escape closes nothing.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TForm_gy::Label_zhyClick() {
    desktop::openUrl(homePageUrl());
}

void TForm_gy::Label_emailClick() {
    desktop::openUrl(emailUrl());
}

// Runs on each move over the label, not just on entry; repeated calls set the same look again.
void TForm_gy::Label_zhyMouseMove() {
    showHover(Label_zhy, true);
}

void TForm_gy::Label_zhyMouseLeave() {
    showHover(Label_zhy, false);
}

void TForm_gy::Label_emailMouseMove() {
    showHover(Label_email, true);
}

void TForm_gy::Label_emailMouseLeave() {
    showHover(Label_email, false);
}

// QDialog answers close() by rejecting itself, which also ends a modal loop started with exec().
void TForm_gy::Label_toolsClick() {
    close();
}

void TForm_gy::Label_telClick() {
    close();
}

void TForm_gy::ImageClick() {
    close();
}

void TForm_gy::FormClick() {
    close();
}
