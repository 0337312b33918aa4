#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include "XSession.h"

// A Wayland compositor for the test process: weston, drawing through its X11 back end into a
// window of the test's XServer, so that both displays a Wayland desktop names are there, the
// X server's (DISPLAY) and the compositor's (WAYLAND_DISPLAY).
//
// It runs weston's kiosk shell: a program's main window fills the one output, at the output's
// size and top-left corner, so that a point measured on a window of that size (WindowMap) is
// the same point of the output. Pointer input to its programs goes to its window on the X
// server, which it passes on. Ends with the object.
class Weston {
public:
    explicit Weston(const XServer& server) : m_server(server) {}
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    // Starts weston with one output of `size`; false with error() on failure.
    bool start(QSize size);
    QString error() const { return m_error; }

    // WAYLAND_DISPLAY for its programs: the path of its socket.
    QString socket() const;
    // Its output, a window of the X server.
    XWindow output() const { return m_output; }
    // What weston wrote so far, for failure messages.
    QString log() const;

private:
    const XServer& m_server;
    QTemporaryDir m_dir;  // weston's runtime folder: its socket and its log
    QProcess m_weston;
    XWindow m_output;
    QString m_error;
};
