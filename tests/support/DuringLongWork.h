#pragma once

#include <functional>

#include <QString>

class QWidget;

// A user who does not wait for long work: while the work started by a command runs beside
// `window`, gives a second command and asks the window to close. Both must wait for the work:
// the second command is carried out after it, and the window closes only once the command that
// started the work is over.
struct DuringLongWork {
    // When the second command and the close request come.
    enum class When {
        DisplayShows,  // once the work's progress display is visible
        WaitBegins,    // at once, as soon as the window waits for the work
    };

    QString shown;             // the progress display's text then; empty when none showed
    bool closedAtOnce = true;  // whether the window was gone right after the close request
    bool given = false;        // whether the second command and the close request came at all
};

// Runs `command`, which starts long work and returns once it is over. During the work, at
// `when`: runs `secondCommand` (when given), closes `window`, then calls `release`, which lets
// the work end. The test holds the work back until then (a hook of the work's own), so that
// both come during it however fast the machine is.
DuringLongWork closeDuringLongWork(QWidget& window, const std::function<void()>& command,
                                   const std::function<void()>& secondCommand,
                                   const std::function<void()>& release,
                                   DuringLongWork::When when = DuringLongWork::When::DisplayShows);
