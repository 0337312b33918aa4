/*
 * Decides at start-up whether the main window is shown. The constructor ends in FormCreate, which
 * tries an empty password first and admits at once if it fits; otherwise the dialog appears and
 * Button_dlClick repeats the check on each attempt. Admission goes through admit, which sets
 * m_admitted, and closeEvent reads that flag to tell a successful login from a close that must end
 * the program.
 */
#include "credentials/LoginDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Deployment.h"
#include "credentials/DialogParts.h"
#include "desktop/Desktop.h"
#include "desktop/Fonts.h"
#include "storage/Table.h"

QString TForm_dl::contactMessage() {
    return QStringLiteral("如果重试仍无法进入系统,请联系作者!\n电话:") +
           QString::fromUtf8(deployment::kPhoneNumber) + QStringLiteral(" 微信同步.");
}

TForm_dl::TForm_dl(Table& users, QWidget* mainWindow, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , ADOTable_yhb(users)
    , m_mainWindow(mainWindow) {
    setWindowTitle(QStringLiteral("登录"));
    // The dialog deletes itself once closed, so it has to be created with new and not used after
    // admit. Qt defers the deletion to the event loop, which lets admit run even inside the
    // constructor.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(228, 93);
    setFont(desktop::songti(12));

    Label1 = new QLabel(QStringLiteral("用户名:"), this);
    Label1->setGeometry(19, 11, 42, 12);
    Label3 = new QLabel(QStringLiteral("密码:"), this);
    Label3->setGeometry(19, 34, 30, 12);
    Edit_yhm = new QLineEdit(this);
    Edit_yhm->setGeometry(63, 9, 146, 20);
    Edit_yhm->setReadOnly(true);
    Edit_yhm->setAccessibleName(QStringLiteral("用户名"));
    Edit_mm = new QLineEdit(this);
    Edit_mm->setGeometry(63, 32, 146, 20);
    maskPassword(Edit_mm);
    Edit_mm->setMaxLength(kMaxPasswordLength);
    Edit_mm->setAccessibleName(QStringLiteral("密码"));
    Button_dl = new QPushButton(QStringLiteral("登录"), this);
    Button_dl->setGeometry(63, 58, 60, 25);
    Button_dl->setDefault(true);
    Button_qx = new QPushButton(QStringLiteral("取消"), this);
    Button_qx->setGeometry(128, 58, 60, 25);
    Button_qx->setAutoDefault(true);  // with the focus, it takes Enter from 登录
    setTabOrder(Edit_mm, Button_dl);
    setTabOrder(Button_dl, Button_qx);
    setTabOrder(Button_qx, Edit_yhm);

    connectOkCancel(
        Button_dl, Button_qx, [this] { Button_dlClick(); }, [this] { Button_qxClick(); });

    desktop::guard([this] { FormCreate(); });
}

void TForm_dl::FormCreate() {
    Edit_yhm->setText(ADOTable_yhb.asString(QStringLiteral("用户")));
    // The password box is still empty here, so this asks whether the account has an empty
    // password.
    if (isAccountPassword(ADOTable_yhb, Edit_mm->text())) {
        admit();
        return;
    }
    centreOnDesktop(this);
    show();
    Edit_mm->setFocus();
}

void TForm_dl::admit() {
    // Must be set before close(), whose closeEvent would otherwise quit the program. The main
    // window is shown first as well, so that a visible window remains when this one goes; by
    // default Qt quits after the last one closes.
    m_admitted = true;
    m_mainWindow->show();
    close();
}

void TForm_dl::Button_dlClick() {
    if (isAccountPassword(ADOTable_yhb, Edit_mm->text())) {
        admit();
        return;
    }
    refusePassword(Edit_mm);
    // Failures one to three show only the refusal; the fourth adds the contact message and
    // restarts the count, so the next one comes at the eighth.
    if (++FailCount > 3) {
        desktop::showMessage(contactMessage());
        FailCount = 0;
    }
}

void TForm_dl::Button_qxClick() {
    QCoreApplication::quit();
}

void TForm_dl::reject() {
    Button_qxClick();
}  // Escape

void TForm_dl::closeEvent(QCloseEvent* event) {
    // Any way of closing the dialog other than a correct password ends the program, so that
    // no hidden process is left behind.
    if (!m_admitted) Button_qxClick();
    event->accept();
}
