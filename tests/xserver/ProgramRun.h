#pragma once

#include <memory>

#include <QObject>

#include "DataFixture.h"
#include "WindowMap.h"
#include "XSession.h"

// A data file and the real program running on it, with its main window once a test has found
// it. The main window opens at a known place, at the design size that WindowMap measures.
struct ProgramRun {
    explicit ProgramRun(const XServer& server) : session(server) {
        file.setSetting(QStringLiteral("Left"), 40);
        file.setSetting(QStringLiteral("Top"), 30);
    }
    DataFixture file;
    XSession session;
    XWindow main;
};

// What the test classes of the real program share: the test process's X server, and where the
// controls of the main window lie; initTestCase() starts the one and makes the other.
class RealProgramTest : public QObject {
protected:
    TForm_bwl& map() const { return m_map->main(); }

    XServer m_server;
    std::unique_ptr<WindowMap> m_map;
};
