#pragma once

#include <QDialog>

#include "desktop/Desktop.h"

class QFontDialog;
class QPushButton;

// The font dialog: face, style, size, underline and strike-out from Qt's own font chooser, and
// the colour the text is drawn in, which a user picking a font expects to pick with it.
class FontDialog : public QDialog {
    Q_OBJECT
public:
    FontDialog(const desktop::FontChoice& initial, QWidget* parent = nullptr);

    desktop::FontChoice choice() const;

private:
    void showColour();

    QFontDialog* m_font;
    QPushButton* m_colour;
    QColor m_color;
};
