/*
 * Plays an impatient user from a timer that ticks while the command runs its event loop. The first
 * tick that meets the chosen condition acts; if none does, the result keeps its defaults.
 */
#include "DuringLongWork.h"

#include <QTimer>
#include <QWidget>

#include "desktop/HeldInput.h"
#include "desktop/ProgressDisplay.h"

DuringLongWork closeDuringLongWork(QWidget& window, const std::function<void()>& command,
                                   const std::function<void()>& secondCommand,
                                   const std::function<void()>& release,
                                   DuringLongWork::When when) {
    DuringLongWork result;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &window, [&] {
        if (result.given) return;
        auto* display = window.findChild<desktop::ProgressDisplay*>();
        const bool displayShows = display && display->isVisible();
        if (when == DuringLongWork::When::DisplayShows ? !displayShows
                                                       : !desktop::heldInput::waiting())
            return;
        // Set before anything else runs: a second command that spins the event loop would
        // otherwise let the next tick do all this again.
        result.given = true;
        if (displayShows) result.shown = display->text();
        if (secondCommand) secondCommand();
        window.close();  // as the close box does
        result.closedAtOnce = !window.isVisible();
        // Last, so that the work is still held back during both requests.
        release();
    });
    watch.start(10);
    command();
    watch.stop();
    return result;
}
