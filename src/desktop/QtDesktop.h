#pragma once

#include "desktop/Desktop.h"

namespace desktop {

// The desktop as Qt offers it: message boxes, the font, folder and file dialogs, the URL handler.
class QtDesktop : public Desktop {
public:
    void showMessage(const QString& text, const QString& caption) override;
    void showError(const QString& text) override;
    bool confirm(const QString& question) override;
    std::optional<FontChoice> chooseFont(const FontChoice& initial, QWidget* parent) override;
    void openUrl(const QString& url) override;
    QString chooseFolder(const QString& caption) override;
    QStringList chooseFiles(const QString& caption, const QString& filters) override;
};

}  // namespace desktop
