#include "TestDesktop.h"

TestDesktop::TestDesktop() {
    desktop::install(this);
}

TestDesktop::~TestDesktop() {
    desktop::install(nullptr);
}

void TestDesktop::showMessage(const QString& text, const QString& caption) {
    messages.append({text, caption});
}

void TestDesktop::showError(const QString& text) {
    errors.append(text);
    if (onError) onError(text);
}

bool TestDesktop::confirm(const QString& question) {
    questions.append(question);
    return confirmAnswer;
}

std::optional<desktop::FontChoice> TestDesktop::chooseFont(const desktop::FontChoice& initial,
                                                           QWidget*) {
    fontDialogShown.append(initial);
    return fontAnswer;
}

void TestDesktop::openUrl(const QString& url) {
    urls.append(url);
}

QString TestDesktop::chooseFolder(const QString& caption) {
    folderDialogs.append(caption);
    return folderAnswer;
}

QStringList TestDesktop::chooseFiles(const QString& caption, const QString& filters) {
    fileDialogs.append({caption, filters});
    return filesAnswer;
}
