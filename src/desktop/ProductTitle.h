#pragma once

#include <QString>

namespace desktop {

// The product's name as the user sees it: the main window's caption begins with it, the about
// box shows it, and the error box carries it as its caption.
inline const QString kProductTitle = QStringLiteral("Tarvik备忘录 2.0");

}  // namespace desktop
