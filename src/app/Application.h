#pragma once

#include <QApplication>

// The program's application object: title, Chinese texts for Qt's own dialogs, and a last
// guard that shows an exception escaping an event handler in the error box instead of ending
// the program.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
