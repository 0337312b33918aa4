#include "app/Application.h"

#include <exception>

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "desktop/Desktop.h"
#include "desktop/Fonts.h"
#include "platform/ProductTitle.h"

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("tarvik"));
    // The title goes to the error box only: as Qt's application display name, the platform
    // would append it to every window's title.
    desktop::setApplicationTitle(platform::kProductTitle);
    setQuitOnLastWindowClosed(false);  // the main window and the login dialog end the program
    setFont(desktop::msSansSerif(11));
    Q_INIT_RESOURCE(tarvik);  // the resources live in a static library
    setWindowIcon(QIcon(QStringLiteral(":/tarvik.png")));
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Qt's own dialogs and buttons speak Chinese like the rest of the program.
    auto* translator = new QTranslator(this);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        desktop::showError(QString::fromUtf8(error.what()));
        return false;
    }
}
