// TForm_xgmm, the change-password dialog (密码): replaces the account password.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class Table;

// Replaces the account password: the current one must be given and the new one typed twice.
// Only the new password's digest is stored. New passwords are held to the 20 characters
// that the login dialog accepts, so that no one can set a password they cannot type there.
class TForm_xgmm : public QDialog {
    Q_OBJECT
public:
    // `users` is the main window's cursor on the user table, on its one row.
    explicit TForm_xgmm(Table& users, QWidget* parent = nullptr);

    QLabel* Label3;
    QLabel* Label2;
    QLabel* Label4;
    QLineEdit* Edit_jmm;
    QLineEdit* Edit_xmm;
    QLineEdit* Edit_qrxmm;
    QPushButton* Button_dl;
    QPushButton* Button_qx;

    void Button_dlClick();
    void Button_qxClick();

protected:
    void reject() override;  // Escape

private:
    Table& ADOTable_yhb;
};
