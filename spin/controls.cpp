// The keyboard works by state: every control acts in each frame its key is held,
// except the start/reverse keys, which the 1000 Hz tick counter spaces out.
#include "spin/spin.h"

namespace spin {

constinit thread_local Controls ControlState = initial_controls;

namespace {

struct AxisKeys {
    Key start;
    Key stop;
    std::array<Key, 4> speeds;
};

// Indexed like Angle, Step and Speed; a key's place in speeds, plus one, is the speed it sets.
constexpr std::array<AxisKeys, axes> axis_keys{{
    {Key::Insert, Key::Delete, {Key::F1, Key::F2, Key::F3, Key::F4}},
    {Key::Home, Key::End, {Key::F5, Key::F6, Key::F7, Key::F8}},
    {Key::PageUp, Key::PageDown, {Key::F9, Key::F10, Key::F11, Key::F12}},
}};

// The sum is formed as int and then narrowed, so a centre moved past 32767 wraps to the negative
// end.
std::int16_t Add16(std::int16_t value, int delta) {
    return static_cast<std::int16_t>(value + delta);
}

}  // namespace

void UpdateControls() {
    Controls& c = ControlState;
    // Angles wrap modulo 256: 254 with step 3 becomes 1. They advance before the keys are read, so
    // a changed step first shows in the next call.
    for (int a = 0; a < axes; ++a) c.Angle[a] = static_cast<std::uint8_t>(c.Angle[a] + c.Step[a]);

    if (KeyIsDown(Key::Up)) c.RowCentre = Add16(c.RowCentre, -centre_step);
    if (KeyIsDown(Key::Left)) c.ColumnCentre = Add16(c.ColumnCentre, -centre_step);
    if (KeyIsDown(Key::Right)) c.ColumnCentre = Add16(c.ColumnCentre, centre_step);
    if (KeyIsDown(Key::Down)) c.RowCentre = Add16(c.RowCentre, centre_step);

    if (KeyIsDown(Key::KeypadMinus)) {
        // Tests before stepping, so the distance lands exactly on the limit instead of passing it.
        c.Distance = c.Distance - (nearest_distance + distance_step) < 0
                         ? nearest_distance
                         : Add16(c.Distance, -distance_step);
    }
    if (KeyIsDown(Key::KeypadPlus)) {
        c.Distance = c.Distance - (farthest_distance - distance_step) < 0
                         ? Add16(c.Distance, distance_step)
                         : farthest_distance;
    }

    for (int a = 0; a < axes; ++a) {
        if (!KeyIsDown(axis_keys[a].start)) continue;
        const std::uint32_t t = TickCounter.load(std::memory_order_relaxed);
        // TickCounter counts down, so this difference starts at -toggle_spacing_ticks and reaches
        // zero once that many ticks have passed. The signed view of the unsigned difference keeps
        // working when the counter wraps below zero.
        if (static_cast<std::int32_t>(c.NextToggle[a] - t) < 0) continue;
        // A turning axis reverses and a still one starts at Speed. Reversing leaves Speed alone:
        // from 2 to -2, then stop and start, gives 2 again.
        c.Step[a] = c.Step[a] != 0 ? static_cast<std::int8_t>(-c.Step[a]) : c.Speed[a];
        c.NextToggle[a] = t - toggle_spacing_ticks;
    }

    // Runs after the start keys, so stop wins when both are held.
    for (int a = 0; a < axes; ++a) {
        if (KeyIsDown(axis_keys[a].stop)) c.Step[a] = 0;
    }

    for (int a = 0; a < axes; ++a) {
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            // The highest held speed key wins.
            if (KeyIsDown(axis_keys[a].speeds[k])) n = k + 1;
        }
        if (n == 0) continue;
        if (c.Step[a] < 0) n = -n;
        // A stopped axis stays stopped and only remembers the speed for its next start; a turning
        // one keeps its direction.
        if (c.Step[a] != 0) c.Step[a] = static_cast<std::int8_t>(n);
        c.Speed[a] = static_cast<std::int8_t>(n);
    }
}

}  // namespace spin
