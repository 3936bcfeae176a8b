// One call of UserEvents held as a value, for a backend that takes what the user did
// at one moment and hands it to the core at another (the page's queue for the next
// pump, the bridge from the window's thread to the run's).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "common/host/backend.h"

namespace host {

struct UserEvent {
    enum class Kind : std::uint8_t {
        Key,
        Button,
        PointerAt,
        PointerMotion,
        Focus,
        CaptureEnded,
        Action,
        Close,
        Seek
    };
    Kind kind = Kind::Key;
    KeyUsage key = 0;
    KeyAction key_action = KeyAction::Down;
    pc::MouseButtonId button = pc::MouseButtonId::Left;
    bool on = false;  // a button down, the focus gained
    std::optional<PicturePoint> at{};
    int dx = 0, dy = 0;
    HostAction action = HostAction::TogglePause;
    std::uint64_t refresh = 0;  // a seek's
};

// Makes the call `event` holds.
void Deliver(const UserEvent& event, UserEvents& events);

// Holds every call made of it as an event, handed to `keep`.
class UserEventRecorder final : public UserEvents {
public:
    explicit UserEventRecorder(std::function<void(const UserEvent&)> keep)
        : keep_(std::move(keep)) {}
    void Key(KeyUsage key, KeyAction action) override {
        keep_({.kind = UserEvent::Kind::Key, .key = key, .key_action = action});
    }
    void Button(pc::MouseButtonId button, bool down) override {
        keep_({.kind = UserEvent::Kind::Button, .button = button, .on = down});
    }
    void PointerAt(std::optional<PicturePoint> at) override {
        keep_({.kind = UserEvent::Kind::PointerAt, .at = at});
    }
    void PointerMotion(int dx, int dy) override {
        keep_({.kind = UserEvent::Kind::PointerMotion, .dx = dx, .dy = dy});
    }
    void Focus(bool focused) override { keep_({.kind = UserEvent::Kind::Focus, .on = focused}); }
    void CaptureEnded() override { keep_({.kind = UserEvent::Kind::CaptureEnded}); }
    void Action(HostAction action) override {
        keep_({.kind = UserEvent::Kind::Action, .action = action});
    }
    void Close() override { keep_({.kind = UserEvent::Kind::Close}); }
    void Seek(std::uint64_t refresh) override {
        keep_({.kind = UserEvent::Kind::Seek, .refresh = refresh});
    }

private:
    std::function<void(const UserEvent&)> keep_;
};

}  // namespace host
