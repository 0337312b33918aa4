/*
 * Plays keyboard, mouse and wheel input into widgets as events. Where a step depends on a window
 * opening, closing or becoming active, the code waits for that before going on. A failed check is
 * recorded by QtTest but returns only from the helper, so the calling test continues unless it
 * looks for the failure itself.
 */
#include "UserActions.h"

#include <QtTest>

#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QTableView>
#include <QWheelEvent>

void typeText(QWidget* start, const QString& text) {
    for (const QChar c : text) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : start;
        // The event carries the character as its text, so characters without a key code of their
        // own can be typed too.
        QTest::sendKeyEvent(QTest::KeyAction::Click, target, Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
    }
}

void chooseEntry(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->showPopup();
    QAbstractItemView* list = box->view();
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    // Home gives a known starting point whatever entry was current: index 2 is reached by Home,
    // Down, Down.
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_VERIFY(!list->window()->isVisible());
    // The offscreen platform leaves the focus in the closed list; a desktop gives it back.
    QApplication::setActiveWindow(box->window());
    QVERIFY(QTest::qWaitForWindowActive(box->window()));
    box->setFocus();
    QCOMPARE(QApplication::focusWidget(), box);
}

void clickTitle(QTableView* grid, int column) {
    QHeaderView* header = grid->horizontalHeader();
    // The position is relative to the viewport, so scrolling is accounted for: a section at 100
    // that is 80 wide is clicked at 140.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

void doubleClick(QWidget* widget, QPoint at) {
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

void turnWheel(QWidget* widget, bool away) {
    const QPointF at = widget->rect().center();
    // A positive vertical delta means the wheel turns away from the user.
    const QPoint notch(
        0, away ? QWheelEvent::DefaultDeltasPerStep : -QWheelEvent::DefaultDeltasPerStep);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), notch, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}
