// TForm_gy, the about box (关于): the product line and the maker's contact lines.
#pragma once

#include <QDialog>

class QLabel;

// The about box: the product line and the maker's contact lines. The home page and e-mail
// lines hand their address to the desktop and keep the box open; a click anywhere else closes
// it. It touches no data.
class TForm_gy : public QDialog {
    Q_OBJECT
public:
    explicit TForm_gy(QWidget* parent = nullptr);

    QLabel* Label_tools;
    QLabel* Label_zhy;
    QLabel* Label_email;
    QLabel* Label_tel;
    QLabel* Image;  // the application's window icon; empty when it has none

    // The addresses handed to the desktop.
    static QString homePageUrl();
    static QString emailUrl();

    void Label_zhyClick();
    void Label_emailClick();
    void Label_zhyMouseMove();
    void Label_zhyMouseLeave();
    void Label_emailMouseMove();
    void Label_emailMouseLeave();
    void Label_toolsClick();
    void Label_telClick();
    void ImageClick();
    void FormClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void click(QObject* target);

    QObject* m_pressedOn = nullptr;  // where the left button went down, for a click
};
