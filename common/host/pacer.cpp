// Real-time pacing of the PC's clock.
#include "common/host/pacer.h"

namespace host {

void Pacer::Start(pc::Micros pc_now, pc::Micros real_now) {
    origin_pc_ = pc_now;
    origin_real_ = real_now;
}

void Pacer::SetSpeed(int quarters, pc::Micros pc_now, pc::Micros real_now) {
    Start(pc_now, real_now);
    quarters_ = quarters;
}

pc::Micros Pacer::RealTimeOf(pc::Micros pc_time) const {
    if (quarters_ == speed_unlimited || pc_time <= origin_pc_) return origin_real_;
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
    if (BehindUs(pc_now, real_now) <= catch_up_limit_us) return false;
    Start(pc_now, real_now);
    return true;
}

}  // namespace host
