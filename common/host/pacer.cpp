// Real-time pacing of the PC's clock.
#include "common/host/pacer.h"

#include <algorithm>
#include <iterator>

namespace host {

namespace {

// Ordered from slowest to fastest. Unlimited comes last although its value is 0, which is why
// steps go by position and not by arithmetic.
constexpr int speeds[] = {1, 2, 4, 8, 16, speed_unlimited};

int SpeedStep(int now, int by) {
    const auto at = std::find(std::begin(speeds), std::end(speeds), now) - std::begin(speeds);
    const auto last = static_cast<std::ptrdiff_t>(std::size(speeds)) - 1;
    // From 4, one step up gives 8. At either end the speed stays as it is.
    return speeds[std::clamp<std::ptrdiff_t>(at + by, 0, last)];
}

}  // namespace

std::string SpeedText(int quarters) {
    switch (quarters) {
        case speed_unlimited:
            return "as fast as it computes";
        case 1:
            return "1/4 speed";
        case 2:
            return "1/2 speed";
        default:
            return std::to_string(quarters / speed_normal) + "x speed";
    }
}

// The conversions below measure from this pair of moments, so setting it anew forgets any lag
// built up before.
void Pacer::Start(pc::Micros pc_now, pc::Micros real_now) {
    origin_pc_ = pc_now;
    origin_real_ = real_now;
}

void Pacer::SetSpeed(int quarters, pc::Micros pc_now, pc::Micros real_now) {
    // Without a new origin, the time already run at the old speed would be reckoned again at the
    // new one.
    Start(pc_now, real_now);
    quarters_ = quarters;
}

int Pacer::Faster(pc::Micros pc_now, pc::Micros real_now) {
    SetSpeed(SpeedStep(quarters_, 1), pc_now, real_now);
    return quarters_;
}

int Pacer::Slower(pc::Micros pc_now, pc::Micros real_now) {
    SetSpeed(SpeedStep(quarters_, -1), pc_now, real_now);
    return quarters_;
}

pc::Micros Pacer::RealTimeOf(pc::Micros pc_time) const {
    // Unlimited answers with a moment already past, so nothing waits, and the test keeps 0 out of
    // the divisor below.
    if (quarters_ == speed_unlimited || pc_time <= origin_pc_) return origin_real_;
    // At double speed (8 quarters), 1000000 us of PC time take 1000000 * 4 / 8 = 500000 us of real
    // time.
    return origin_real_ + (pc_time - origin_pc_) * speed_normal / static_cast<unsigned>(quarters_);
}

pc::Micros Pacer::PcTimeAt(pc::Micros real) const {
    if (quarters_ == speed_unlimited || real <= origin_real_) return origin_pc_;
    return origin_pc_ + (real - origin_real_) * static_cast<unsigned>(quarters_) / speed_normal;
}

pc::Micros Pacer::BehindUs(pc::Micros pc_now, pc::Micros real_now) const {
    if (quarters_ == speed_unlimited) return 0;
    const pc::Micros due = RealTimeOf(pc_now);
    return real_now > due ? real_now - due : 0;
}

bool Pacer::KeepUp(pc::Micros pc_now, pc::Micros real_now) {
    // A lag of exactly the limit is still caught up.
    if (BehindUs(pc_now, real_now) <= catch_up_limit_us) return false;
    Start(pc_now, real_now);
    return true;
}

void Pacer::SetPaused(bool paused, pc::Micros pc_now, pc::Micros real_now) {
    step_to_.reset();
    // Only going on moves the origin, so the time spent paused does not count as lag.
    if (paused_ && !paused) Start(pc_now, real_now);
    paused_ = paused;
}

bool Pacer::Step(std::uint64_t next, pc::Micros pc_now, pc::Micros real_now) {
    if (!paused_) return false;
    SetPaused(false, pc_now, real_now);
    // Set after SetPaused, which clears it.
    step_to_ = next;
    return true;
}

void Pacer::RefreshTaken(std::uint64_t refresh) {
    // A refresh beyond the target ends the step too.
    if (!step_to_ || refresh < *step_to_) return;
    step_to_.reset();
    paused_ = true;
}

}  // namespace host
