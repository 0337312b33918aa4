#pragma once

#include <functional>

class QObject;

// Input given while a command waits for long work: kept, and carried out once the command has
// returned to the event loop, in the order it was given, so that the user gets what one thread
// running each command to its end would give; painting is the only difference.
//
// During a wait the event loop serves everything but input: the window system's own input
// (keys, buttons, the wheel, close requests) stays queued where the platform keeps it, and
// input that reaches the program by other ways meanwhile (an input method's text, events sent
// by the program itself or by tests, a window's close()) is held here. Afterwards both are
// carried out in turn; what is held here goes first, since it was given first.
//
// Each held event goes to the object it was meant for (a window routes it on to the widget that
// has the focus or the pointer by then); it is dropped when that object is gone, or when a modal
// window has since come to block it, as the platform itself drops input for a blocked window.
// A drag's drop during a wait is refused: what is dragged lives only as long as the drag.
//
// Everything here runs on the windows' thread, but inTurn(), which other threads may call.
namespace desktop::heldInput {

// While one lives, the program waits: input is held. Waits nest.
class Wait {
public:
    Wait();
    ~Wait();
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;
};

// Whether a wait is in progress.
bool waiting();

// Whether input is held: a wait is in progress, or what was held during one is still to be
// carried out.
bool holding();

// Runs `action` now, or, while a wait is in progress, once the wait has ended, in turn with
// the input held meanwhile. For what needs the user's answer or attention (a box), which must
// never open inside a wait. Dropped when `context` is given and gone by then. Called on another
// thread, it runs on the windows' thread, in turn.
void inTurn(const std::function<void()>& action, const QObject* context = nullptr);

}  // namespace desktop::heldInput
