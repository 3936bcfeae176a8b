// The PC's clock on a real one. The PC's clock moves only inside its calls; a host
// with a real clock keeps it from running ahead of real time (a wait sleeps until real
// time reaches its moment) and lets it catch up without sleeping when it fell behind.
// A clock that fell more than a quarter of a second behind (a suspended machine, a
// stopped process) drops the rest instead of racing to catch up. At another speed the
// PC's time runs that many times as fast as real time, or as fast as it computes.
// Paused, it stands; a step lets it run on to the next refresh's picture and pause
// again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/pc/clock.h"

namespace host {

// Behind by more than this, the PC's clock gives up the time it lost.
inline constexpr pc::Micros catch_up_limit_us = 250000;

// Speeds in quarters of real time: 1/4, 1/2, 1, 2 and 4 times; 0 is as fast as the
// PC computes.
inline constexpr int speed_unlimited = 0;
inline constexpr int speed_normal = 4;

// A speed in words: "1/2 speed", "2x speed", "as fast as it computes".
std::string SpeedText(int quarters);

class Pacer {
public:
    // From here on, PC time `pc_now` is real time `real_now`.
    void Start(pc::Micros pc_now, pc::Micros real_now);
    // The speed from here on.
    void SetSpeed(int quarters, pc::Micros pc_now, pc::Micros real_now);
    int SpeedQuarters() const { return quarters_; }
    // One step up or down the speeds, from here on; the new speed.
    int Faster(pc::Micros pc_now, pc::Micros real_now);
    int Slower(pc::Micros pc_now, pc::Micros real_now);
    // The real time at which the PC's clock may reach `pc_time`.
    pc::Micros RealTimeOf(pc::Micros pc_time) const;
    // The PC time that real time `real` stands for.
    pc::Micros PcTimeAt(pc::Micros real) const;
    // How far the PC at `pc_now` is behind real time (0 when it is not).
    pc::Micros BehindUs(pc::Micros pc_now, pc::Micros real_now) const;
    // Drops what the PC lost beyond the limit; true when it did.
    bool KeepUp(pc::Micros pc_now, pc::Micros real_now);

    bool Paused() const { return paused_; }
    // Pauses, or goes on; going on, the clock goes on from real time `real_now`
    // without catching up. Either ends a step.
    void SetPaused(bool paused, pc::Micros pc_now, pc::Micros real_now);
    // While paused: runs on until refresh `next` has been taken. False when not paused.
    bool Step(std::uint64_t next, pc::Micros pc_now, pc::Micros real_now);
    // Refresh `refresh` was taken: a step that ends there pauses again.
    void RefreshTaken(std::uint64_t refresh);

private:
    pc::Micros origin_pc_ = 0;
    pc::Micros origin_real_ = 0;
    int quarters_ = speed_normal;
    bool paused_ = false;
    std::optional<std::uint64_t> step_to_;
};

}  // namespace host
