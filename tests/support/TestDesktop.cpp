/*
 * Records what the program asks of the desktop and returns answers set beforehand, so no dialog
 * holds up a test. Construction installs the object as the desktop and destruction installs null
 * in its place. Boxes and dialogs pass through noteWait first, which counts those opened during a
 * wait.
 */
#include "TestDesktop.h"

#include "desktop/HeldInput.h"

void TestDesktop::noteWait() {
    if (desktop::heldInput::waiting()) ++insideAWait;
}

TestDesktop::TestDesktop() {
    desktop::install(this);
}

TestDesktop::~TestDesktop() {
    desktop::install(nullptr);
}

void TestDesktop::showMessage(const QString& text, const QString& caption) {
    noteWait();
    messages.append({text, caption});
}

void TestDesktop::showError(const QString& text) {
    noteWait();
    errors.append(text);
    // The text is already in `errors` when the callback runs, so the callback can inspect the
    // list.
    if (onError) onError(text);
}

bool TestDesktop::confirm(const QString& question) {
    noteWait();
    questions.append(question);
    return confirmAnswer;
}

std::optional<desktop::FontChoice> TestDesktop::chooseFont(const desktop::FontChoice& initial,
                                                           QWidget*) {
    noteWait();
    fontDialogShown.append(initial);
    return fontAnswer;
}

void TestDesktop::openUrl(const QString& url) {
    // An address needs no answer from the user, so it is not counted as opened inside a wait.
    urls.append(url);
}

QString TestDesktop::chooseFolder(const QString& caption) {
    noteWait();
    folderDialogs.append(caption);
    return folderAnswer;
}

QStringList TestDesktop::chooseFiles(const QString& caption, const QString& filters) {
    noteWait();
    fileDialogs.append({caption, filters});
    return filesAnswer;
}
