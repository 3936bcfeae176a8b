// A held call of UserEvents made again.
#include "common/host/user_event.h"

namespace host {

// Undoes what UserEventRecorder does: the kind picks the call, and only the fields that kind fills
// are read, since the rest hold just their defaults.
void Deliver(const UserEvent& e, UserEvents& events) {
    switch (e.kind) {
        case UserEvent::Kind::Key:
            events.Key(e.key, e.key_action);
            break;
        case UserEvent::Kind::Button:
            // `on` is shared with Focus, so its meaning depends on the kind.
            events.Button(e.button, e.on);
            break;
        case UserEvent::Kind::PointerAt:
            // An empty `at` goes through too: UserInput then has no cursor to follow.
            events.PointerAt(e.at);
            break;
        case UserEvent::Kind::PointerMotion:
            events.PointerMotion(e.dx, e.dy);
            break;
        case UserEvent::Kind::Focus:
            events.Focus(e.on);
            break;
        case UserEvent::Kind::CaptureEnded:
            events.CaptureEnded();
            break;
        case UserEvent::Kind::Action:
            events.Action(e.action);
            break;
        case UserEvent::Kind::Close:
            events.Close();
            break;
        case UserEvent::Kind::Seek:
            events.Seek(e.refresh);
            break;
    }
}

}  // namespace host
