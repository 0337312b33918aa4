/*
 * Lets the user pick a font and a colour in one dialog, by embedding Qt's font chooser above a
 * colour button and a single OK/Cancel pair. The chooser holds the current font and m_color the
 * colour; choice() combines them, whether or not the dialog was accepted, so the caller has to
 * check the result first.
 */
#include "desktop/FontDialog.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FontDialog::FontDialog(const desktop::FontChoice& initial, QWidget* parent)
    : QDialog(parent), m_color(initial.color) {
    setWindowTitle(QStringLiteral("字体"));
    // The chooser lists installed faces: show the one the font resolves to here.
    QFont shown = initial.font;
    // Only the family is replaced; size and styles stay as given.
    shown.setFamily(QFontInfo(initial.font).family());
    m_font = new QFontDialog(shown, this);
    // A QFontDialog is a window by default; as a plain widget it can sit in the layout.
    m_font->setWindowFlags(Qt::Widget);
    m_font->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);

    auto* colourLabel = new QLabel(QStringLiteral("颜色(&C):"), this);
    m_colour = new QPushButton(this);
    // The button shows only a swatch, so screen readers need a name for it.
    m_colour->setAccessibleName(QStringLiteral("颜色"));
    m_colour->setFixedWidth(80);
    colourLabel->setBuddy(m_colour);
    connect(m_colour, &QPushButton::clicked, this, [this] {
        const QColor picked = QColorDialog::getColor(m_color, this, QStringLiteral("颜色"));
        // Cancelling the colour dialog yields an invalid colour, and the old one is kept.
        if (picked.isValid()) {
            m_color = picked;
            showColour();
        }
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* colourRow = new QHBoxLayout;
    colourRow->addWidget(colourLabel);
    colourRow->addWidget(m_colour);
    colourRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_font);
    layout->addLayout(colourRow);
    layout->addWidget(buttons);
    showColour();
}

desktop::FontChoice FontDialog::choice() const {
    return {m_font->currentFont(), m_color};
}

void FontDialog::showColour() {
    QPixmap swatch(48, 14);
    swatch.fill(m_color);
    m_colour->setIcon(QIcon(swatch));
    // Without this the icon would be drawn at the style's default size, which can shrink the
    // swatch.
    m_colour->setIconSize(swatch.size());
}
