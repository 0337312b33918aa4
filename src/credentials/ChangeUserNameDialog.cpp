/*
 * Shows the stored user name in a read-only box and replaces it once the account password has been
 * given. The constructor builds the controls, wires the buttons through connectOkCancel and lets
 * FormCreate fill in the old name from the current row of the user table. Button_dlClick checks
 * the password first and returns on a wrong one before the row is touched; otherwise it edits,
 * assigns and posts the row and closes with Accepted. Cancel and Escape share Button_qxClick.
 */
#include "credentials/ChangeUserNameDialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "credentials/DialogParts.h"
#include "desktop/Desktop.h"
#include "desktop/Fonts.h"
#include "storage/Table.h"

namespace {
const QString kUser = QStringLiteral("用户");
}  // namespace

TForm_xgyhm::TForm_xgyhm(Table& users, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , ADOTable_yhb(users) {
    setWindowTitle(QStringLiteral("修改用户名"));
    setFixedSize(234, 114);
    setFont(desktop::msSansSerif(11));
    const QFont controls = desktop::songti(12);

    const auto label = [&](const QString& caption, int top) {
        auto* l = new QLabel(caption, this);
        l->setFont(controls);
        l->setGeometry(11, top, 54, 12);
        return l;
    };
    Label1 = label(QStringLiteral("旧用户名:"), 12);
    Label5 = label(QStringLiteral("新用户名:"), 35);
    Label3 = label(QStringLiteral("您的密码:"), 59);

    const auto edit = [&](const QString& name, int top) {
        auto* e = new QLineEdit(this);
        e->setFont(controls);
        e->setGeometry(68, top, 153, 20);
        e->setAccessibleName(name);
        return e;
    };
    Edit_jyhm = edit(QStringLiteral("旧用户名"), 9);
    Edit_jyhm->setReadOnly(true);
    Edit_jyhm->setFocusPolicy(Qt::ClickFocus);  // no tab stop
    Edit_xyhm = edit(QStringLiteral("新用户名"), 32);
    Edit_jmm = edit(QStringLiteral("您的密码"), 55);
    maskPassword(Edit_jmm);

    const OkCancel buttons = addOkCancel(this, controls, 68, 81);
    Button_dl = buttons.ok;
    Button_qx = buttons.cancel;
    setTabOrder(Edit_jyhm, Edit_xyhm);
    setTabOrder(Edit_xyhm, Edit_jmm);
    setTabOrder(Edit_jmm, Button_dl);
    setTabOrder(Button_dl, Button_qx);

    connectOkCancel(
        Button_dl, Button_qx, [this] { Button_dlClick(); }, [this] { Button_qxClick(); });

    centreOnDesktop(this);
    Edit_xyhm->setFocus();
    // Comes last because FormCreate writes into Edit_jyhm, which must exist by then. The table
    // read may throw, so it runs under the guard like the button handlers.
    desktop::guard([this] { FormCreate(); });
}

void TForm_xgyhm::FormCreate() {
    Edit_jyhm->setText(ADOTable_yhb.asString(kUser));
}

void TForm_xgyhm::Button_dlClick() {
    if (!isAccountPassword(ADOTable_yhb, Edit_jmm->text())) {
        refusePassword(Edit_jmm);
        return;
    }
    ADOTable_yhb.edit();
    ADOTable_yhb.setValue(kUser, Edit_xyhm->text());
    // A failed post is cancelled and thrown on, which skips the success message and leaves the
    // dialog open with the typed name still in its box.
    postOrDrop(ADOTable_yhb);
    desktop::showMessage(QStringLiteral("修改用户名成功!"));
    done(QDialog::Accepted);
}

void TForm_xgyhm::Button_qxClick() {
    done(QDialog::Rejected);
}

void TForm_xgyhm::reject() {
    desktop::guard([this] { Button_qxClick(); });
}
