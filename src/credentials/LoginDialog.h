// TForm_dl, the login dialog: asks for the account password before the main window shows.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class Table;

// The login dialog. Its creation is the start-up gate: when the account has no password it
// shows the main window at once and is never seen; otherwise it asks for the password, shows
// the main window on the right one, and ends the program on cancel.
class TForm_dl : public QDialog {
    Q_OBJECT
public:
    // `users` is the main window's cursor on the user table; `mainWindow` is shown on success.
    TForm_dl(Table& users, QWidget* mainWindow, QWidget* parent = nullptr);

    int failCount() const { return FailCount; }

    QLabel* Label1;
    QLabel* Label3;
    QLineEdit* Edit_yhm;
    QLineEdit* Edit_mm;
    QPushButton* Button_dl;
    QPushButton* Button_qx;

    void FormCreate();
    void Button_dlClick();
    void Button_qxClick();

    static QString contactMessage();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void admit();

    Table& ADOTable_yhb;
    QWidget* m_mainWindow;
    int FailCount = 0;
    bool m_admitted = false;
};
