#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

#include "desktop/Desktop.h"

// Stands in for the desktop in tests: records every box and address instead of showing or
// opening it, and answers questions and the font, folder and file dialogs as the test says.
// Installed for its lifetime.
class TestDesktop : public desktop::Desktop {
public:
    struct Message {
        QString text;
        QString caption;
    };

    TestDesktop();
    ~TestDesktop() override;

    void showMessage(const QString& text, const QString& caption) override;
    void showError(const QString& text) override;
    bool confirm(const QString& question) override;
    std::optional<desktop::FontChoice> chooseFont(const desktop::FontChoice& initial,
                                                  QWidget* parent) override;
    void openUrl(const QString& url) override;
    QString chooseFolder(const QString& caption) override;
    QStringList chooseFiles(const QString& caption, const QString& filters) override;

    QList<Message> messages;
    QStringList errors;
    std::function<void(const QString& text)> onError;  // runs as each error box shows
    // Boxes and dialogs opened while a command waited for work beside the window, where the
    // user could not have answered them.
    int insideAWait = 0;
    QStringList questions;
    QStringList urls;
    QList<desktop::FontChoice> fontDialogShown;  // the font each dialog opened with

    bool confirmAnswer = true;
    std::optional<desktop::FontChoice> fontAnswer;  // nothing: the dialog is cancelled

    QStringList folderDialogs;  // the caption of each folder dialog shown
    QString folderAnswer;       // empty: the dialog is cancelled
    struct FileDialog {
        QString caption;
        QString filters;
    };
    QList<FileDialog> fileDialogs;
    QStringList filesAnswer;  // empty: the dialog is cancelled

private:
    void noteWait();
};
