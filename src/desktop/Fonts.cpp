/*
 * Builds fonts from a design face followed by substitute families, sized in pixels; both named
 * helpers go through designFont(), so they share its fallback order.
 */
#include "desktop/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace desktop {

QFont designFont(const QString& face, int pixelHeight) {
    QFont font;
    QStringList families{face};
    // Systems may list this face as SimSun, so that name is tried before the general Chinese
    // fallbacks.
    if (face == QStringLiteral("宋体"))
        families << QStringLiteral("SimSun") << QStringLiteral("NSimSun");
    if (face == QStringLiteral("MS Sans Serif"))
        families << QStringLiteral("Microsoft Sans Serif") << QStringLiteral("DejaVu Sans");
    families << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("Noto Sans CJK SC")
             << QStringLiteral("Source Han Sans SC");
    font.setFamilies(families);
    font.setPixelSize(pixelHeight);
    return font;
}

QFont songti(int pixelHeight) {
    return designFont(QStringLiteral("宋体"), pixelHeight);
}

QFont msSansSerif(int pixelHeight) {
    return designFont(QStringLiteral("MS Sans Serif"), pixelHeight);
}

}  // namespace desktop
