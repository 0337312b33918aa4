// TForm_xgyhm, the change-user-name dialog (用户): renames the account.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class Table;

// Renames the single account once the user has proved its password. The name is stored as
// typed; it is only ever shown (here and by the login dialog), never checked.
class TForm_xgyhm : public QDialog {
    Q_OBJECT
public:
    // `users` is the main window's cursor on the user table, on its one row.
    explicit TForm_xgyhm(Table& users, QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label5;
    QLabel* Label3;
    QLineEdit* Edit_jyhm;
    QLineEdit* Edit_xyhm;
    QLineEdit* Edit_jmm;
    QPushButton* Button_dl;
    QPushButton* Button_qx;

    void FormCreate();
    void Button_dlClick();
    void Button_qxClick();

protected:
    void reject() override;  // Escape

private:
    Table& ADOTable_yhb;
};
