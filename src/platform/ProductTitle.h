#pragma once

#include <QString>

namespace platform {

// The product's name as the user sees it: the main window's caption begins with it, the about
// box shows it, the error box carries it as its caption, and an export's page names it as its
// maker. Here, below every layer that shows it.
inline const QString kProductTitle = QStringLiteral("Tarvik备忘录 2.0");

}  // namespace platform
