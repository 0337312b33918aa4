#pragma once

#include <QFont>
#include <QString>

// Fonts by the names the windows were designed with. A design face that this machine lacks
// falls back to an installed Chinese face, so Chinese text never renders as boxes.
namespace desktop {

// A font of `face` whose characters are `pixelHeight` pixels high.
QFont designFont(const QString& face, int pixelHeight);
QFont songti(int pixelHeight);       // 宋体
QFont msSansSerif(int pixelHeight);  // MS Sans Serif

}  // namespace desktop
