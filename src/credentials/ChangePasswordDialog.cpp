/*
 * Builds a small fixed-size form with three masked boxes and handles its two buttons. A click on
 * the OK button reaches Button_dlClick through connectOkCancel; it checks the old password against
 * the current row of the user table, then compares the two new entries, and only then edits,
 * assigns and posts that row. Both refusals return before the row enters edit mode, so the form
 * stays open with nothing pending. Cancel and Escape both end in Button_qxClick.
 */
#include "credentials/ChangePasswordDialog.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "credentials/DialogParts.h"
#include "credentials/PasswordDigest.h"
#include "desktop/Desktop.h"
#include "desktop/Fonts.h"
#include "storage/Table.h"

namespace {
const QString kPassword = QStringLiteral("密码");
}  // namespace

TForm_xgmm::TForm_xgmm(Table& users, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , ADOTable_yhb(users) {
    setWindowTitle(QStringLiteral("修改密码"));
    setFixedSize(244, 114);
    setFont(desktop::msSansSerif(11));
    const QFont controls = desktop::songti(12);

    const auto label = [&](const QString& caption, int top, int width) {
        auto* l = new QLabel(caption, this);
        l->setFont(controls);
        l->setGeometry(11, top, width, 12);
        return l;
    };
    Label3 = label(QStringLiteral("旧密码:"), 13, 42);
    Label2 = label(QStringLiteral("新密码:"), 36, 42);
    Label4 = label(QStringLiteral("确认新密码:"), 58, 66);

    const auto edit = [&](const QString& name, int top) {
        auto* e = new QLineEdit(this);
        e->setFont(controls);
        e->setGeometry(80, top, 153, 20);
        e->setAccessibleName(name);
        maskPassword(e);
        return e;
    };
    Edit_jmm = edit(QStringLiteral("旧密码"), 9);
    Edit_xmm = edit(QStringLiteral("新密码"), 32);
    Edit_xmm->setMaxLength(kMaxPasswordLength);
    Edit_qrxmm = edit(QStringLiteral("确认新密码"), 55);
    Edit_qrxmm->setMaxLength(kMaxPasswordLength);

    const OkCancel buttons = addOkCancel(this, controls, 80, 81);
    Button_dl = buttons.ok;
    Button_qx = buttons.cancel;
    setTabOrder(Edit_jmm, Edit_xmm);
    setTabOrder(Edit_xmm, Edit_qrxmm);
    setTabOrder(Edit_qrxmm, Button_dl);
    setTabOrder(Button_dl, Button_qx);

    connectOkCancel(
        Button_dl, Button_qx, [this] { Button_dlClick(); }, [this] { Button_qxClick(); });

    centreOnDesktop(this);
    Edit_jmm->setFocus();
}

void TForm_xgmm::Button_dlClick() {
    if (!isAccountPassword(ADOTable_yhb, Edit_jmm->text())) {
        refusePassword(Edit_jmm);
        return;
    }
    // The typed texts are compared, not their digests. Two empty boxes match, and the login dialog
    // then lets the user in without asking, because it tries an empty password first.
    if (Edit_xmm->text() != Edit_qrxmm->text()) {
        desktop::showMessage(QStringLiteral("您两次输入的新密码不匹配,请重新输入!"));
        Edit_xmm->clear();
        Edit_qrxmm->clear();
        Edit_xmm->setFocus();
        return;
    }
    ADOTable_yhb.edit();
    ADOTable_yhb.setValue(kPassword, PasswordDigest(Edit_xmm->text()));
    // When the post fails the exception leaves this method here, so neither the success message
    // nor done() runs and the dialog stays open.
    postOrDrop(ADOTable_yhb);
    desktop::showMessage(QStringLiteral("修改密码成功!"));
    done(QDialog::Accepted);
}

void TForm_xgmm::Button_qxClick() {
    done(QDialog::Rejected);
}

// QDialog calls this on Escape. Button_qxClick must end with done(), because a call to reject()
// there would come straight back here without end.
void TForm_xgmm::reject() {
    desktop::guard([this] { Button_qxClick(); });
}
