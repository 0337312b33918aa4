#include "desktop/HeldInput.h"

#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include "platform/Background.h"

namespace desktop::heldInput {

namespace {

bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
    }
}

bool isDrag(QEvent::Type type) {
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
}

bool isWindowClose(const QObject* watched, const QEvent* event) {
    return event->type() == QEvent::Close && watched->isWidgetType() &&
           static_cast<const QWidget*>(watched)->isWindow();
}

int loopLevel() {
    return QThread::currentThread()->loopLevel();
}

QWindow* topLevelOf(QObject* object) {
    if (object->isWidgetType()) {
        QWidget* window = static_cast<QWidget*>(object)->window();
        return window ? window->windowHandle() : nullptr;
    }
    if (auto* window = qobject_cast<QWindow*>(object)) {
        while (window->parent()) window = window->parent();
        return window;
    }
    return nullptr;
}

// Whether a modal window stands between the user and `target`'s window.
bool blockedByModal(QObject* target) {
    const QWindow* modal = QGuiApplication::modalWindow();
    if (!modal) return false;
    for (QWindow* window = topLevelOf(target); window; window = window->transientParent())
        if (window == modal) return false;
    return true;
}

// Where a pointer event happened. Qt keeps the pointer's latest place in data that the newest
// pointer event shares until the next one is made, which writes its own place into it: a held
// copy would take on the place of whatever pointer event came after it (a release would land
// where the next click was). The place is kept apart and given back as the event is carried out.
struct PointerPlace {
    QPointF position;
    QPointF scenePosition;
    QPointF globalPosition;

    static std::optional<PointerPlace> of(const QEvent& event) {
        if (!event.isSinglePointEvent()) return std::nullopt;
        const auto& pointer = static_cast<const QSinglePointEvent&>(event);
        return PointerPlace{pointer.position(), pointer.scenePosition(), pointer.globalPosition()};
    }

    // Gives `event` a point of its own at this place, made as the platform makes one.
    void restore(QEvent& event) const {
        QEventPoint point;
        if (event.type() == QEvent::Wheel) {
            const auto& wheel = static_cast<const QWheelEvent&>(event);
            QWheelEvent fresh(position, globalPosition, wheel.pixelDelta(), wheel.angleDelta(),
                              wheel.buttons(), wheel.modifiers(), wheel.phase(), wheel.inverted(),
                              wheel.source(), wheel.pointingDevice());
            point = fresh.point(0);
        } else if (const auto* mouse = dynamic_cast<const QMouseEvent*>(&event)) {
            QMouseEvent fresh(mouse->type(), position, scenePosition, globalPosition,
                              mouse->button(), mouse->buttons(), mouse->modifiers(),
                              mouse->pointingDevice());
            point = fresh.point(0);
        } else {
            return;  // tablets and touch: as held
        }
        auto& pointer = static_cast<QSinglePointEvent&>(event);
        const quint64 timestamp = pointer.timestamp();
        pointer.point(0) = point;
        pointer.setTimestamp(timestamp);
    }
};

// What was held, in the order it came: an event for an object, a close request for a window,
// or an action that waited for its turn.
struct Held {
    QPointer<QObject> target;
    bool hasTarget = false;
    std::unique_ptr<QEvent> event;      // nothing for a close request or an action
    std::optional<PointerPlace> place;  // for a pointer event
    std::function<void()> action;
};

class Queue : public QObject {
public:
    static Queue& instance() {
        // Lives with the application: the held events belong to its objects.
        static QPointer<Queue> queue;
        if (!queue) queue = new Queue(QCoreApplication::instance());
        return *queue;
    }

    void beginWait() {
        ++m_waits;
        filter(true);
    }

    void endWait() {
        if (--m_waits > 0) return;
        // The platform's own input, kept in its queue meanwhile, is served again from the next
        // round of the event loop; what is held here is carried out from there too.
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
        if (m_held.empty())
            filter(false);
        else
            schedule();
    }

    bool waiting() const { return m_waits > 0; }
    bool holding() const { return m_waits > 0 || !m_held.empty(); }

    void inTurn(const std::function<void()>& action, const QObject* context) {
        if (QThread::currentThread() != thread()) {
            // Raised on another thread: the windows' thread takes it in turn.
            QPointer<const QObject> guard(context);
            const bool hasContext = context != nullptr;
            platform::postTo(this, [this, action, guard, hasContext] {
                if (!hasContext || guard) inTurn(action, guard);
            });
            return;
        }
        if (m_waits == 0) {
            action();
            return;
        }
        m_held.push_back(
            Held{const_cast<QObject*>(context), context != nullptr, nullptr, std::nullopt, action});
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        const bool close = isWindowClose(watched, event);
        if (!close && !isInput(type) && !isDrag(type)) return false;
        if (!holds()) return false;
        if (isDrag(type)) {
            event->ignore();  // the drop is refused, as by a window that takes none
            return true;
        }
        if (close) {
            // Left accepted, the event would close the window all the same.
            event->ignore();
            m_held.push_back(Held{watched, true, nullptr, std::nullopt, {}});
        } else {
            m_held.push_back(Held{watched,
                                  true,
                                  std::unique_ptr<QEvent>(event->clone()),
                                  PointerPlace::of(*event),
                                  {}});
        }
        return true;
    }

private:
    explicit Queue(QObject* parent) : QObject(parent) {}

    // Whether input reaching the program now is held: during a wait, and after one until what
    // was held is carried out; but not what carrying out a held event itself causes on its way
    // (a window passing a key on to its focus widget), which belongs to that event.
    bool holds() const {
        if (m_waits > 0) return true;
        if (m_held.empty()) return false;
        return m_deliveringAt != loopLevel();
    }

    void filter(bool on) {
        if (on == m_filtering) return;
        m_filtering = on;
        if (on)
            QCoreApplication::instance()->installEventFilter(this);
        else
            QCoreApplication::instance()->removeEventFilter(this);
    }

    void schedule() {
        if (std::exchange(m_scheduled, true)) return;
        QMetaObject::invokeMethod(
            this, [this] { carryOut(); }, Qt::QueuedConnection);
    }

    // Carries out what was held, from the event loop, once no wait is in progress.
    void carryOut() {
        m_scheduled = false;
        while (m_waits == 0 && !m_held.empty()) {
            Held held = std::move(m_held.front());
            m_held.pop_front();
            // Should this open a modal window, whose own event loop then runs, the rest is
            // carried out from there, in turn.
            schedule();
            const int outer = std::exchange(m_deliveringAt, loopLevel());
            deliver(held);
            m_deliveringAt = outer;
        }
        if (m_waits == 0 && m_held.empty() && m_deliveringAt < 0) filter(false);
    }

    static void deliver(Held& held) {
        if (held.action) {
            if (!held.hasTarget || held.target) held.action();
            return;
        }
        if (!held.target || blockedByModal(held.target)) return;
        if (!held.event) {
            static_cast<QWidget*>(held.target.data())->close();
            return;
        }
        if (held.place) held.place->restore(*held.event);
        // As the platform delivers it: notify() keeps the event spontaneous where sendEvent()
        // would make it look as if the program had sent it.
        QCoreApplication::instance()->notify(held.target, held.event.get());
    }

    std::deque<Held> m_held;
    int m_waits = 0;
    int m_deliveringAt = -1;  // the loop level at which a held event is being carried out
    bool m_filtering = false;
    bool m_scheduled = false;
};

}  // namespace

Wait::Wait() {
    Queue::instance().beginWait();
}

Wait::~Wait() {
    Queue::instance().endWait();
}

bool waiting() {
    return Queue::instance().waiting();
}

bool holding() {
    return Queue::instance().holding();
}

void inTurn(const std::function<void()>& action, const QObject* context) {
    Queue::instance().inTurn(action, context);
}

}  // namespace desktop::heldInput
