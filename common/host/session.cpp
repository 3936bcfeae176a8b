// The host core's run of a program.
#include "common/host/session.h"

#include <algorithm>
#include <cstdio>

namespace host {

Session::Session(const Options& options, pc::Pc& pc, Backend& backend, Outputs& outputs)
    : options_(options),
      pc_(pc),
      backend_(backend),
      outputs_(outputs),
      real_time_(backend.RealTime()) {}

int Session::Run(ProgramEntry program) {
    struct Attached {
        pc::Pc& pc;
        ~Attached() { pc.Attach(nullptr); }
    } attached{pc_};
    pc_.Attach(this);
    if (real_time_) {
        last_pump_us_ = backend_.NowUs();
        pacer_.Start(pc_.Now(), last_pump_us_);
    }
    try {
        program();
    } catch (const pc::ProgramEnd& end) {
        return end.status;
    }
    return 0;
}

// ---- the clock ----

void Session::Call(const pc::Pc&) {
    if (real_time_ && backend_.NowUs() - last_pump_us_ >= pump_interval_us) Pump();
}

pc::Micros Session::SleepUntil(pc::Micros t) {
    if (!real_time_) return t;
    sleep_target_ = t;
    posted_during_sleep_.reset();
    struct Awake {
        Session& s;
        ~Awake() { s.sleep_target_.reset(); }
    } awake{*this};
    for (;;) {
        const pc::Micros real = backend_.NowUs();
        if (real - last_pump_us_ >= pump_interval_us) Pump();
        if (posted_during_sleep_) return *posted_during_sleep_;
        const pc::Micros deadline = pacer_.RealTimeOf(t);
        if (real >= deadline) return t;
        if (backend_.SleepUntil(deadline)) Pump();
        if (posted_during_sleep_) return *posted_during_sleep_;
    }
}

void Session::Pump() {
    last_pump_us_ = backend_.NowUs();
    pacer_.KeepUp(pc_.Now(), last_pump_us_);
    backend_.PumpEvents(*this);
}

pc::Micros Session::Stamp() {
    pc::Micros t = pacer_.PcTimeAt(backend_.NowUs());
    if (sleep_target_) t = std::min(t, *sleep_target_);
    return std::max(t, pc_.Now() + 1);
}

// ---- events ----

void Session::Input(pc::InputEvent event) {
    event.time_us = Stamp();
    pc_.Post(event);
    if (sleep_target_)
        posted_during_sleep_ =
            std::min(posted_during_sleep_.value_or(event.time_us), event.time_us);
}

void Session::Action(HostAction action) {
    switch (action) {
        case HostAction::Screenshot:
            backend_.Say(outputs_.Screenshot());
            break;
        case HostAction::ToggleRecording:
            backend_.Say(outputs_.ToggleRecording());
            break;
    }
}

void Session::Close() {
    pc::InputEvent quit;
    quit.kind = pc::InputKind::Quit;
    Input(quit);
}

// ---- pictures and streams ----

void Session::PictureTaken(std::uint64_t refresh, const pc::Display& display) {
    if (outputs_.WantsPictures()) outputs_.Picture(refresh, display.Take());
    if (options_.frames && refresh >= *options_.frames) {
        std::fprintf(stderr, "stopped after refresh %llu\n",
                     static_cast<unsigned long long>(refresh));
        throw pc::ProgramEnd{0};
    }
    if (!backend_.ShowsPictures()) return;
    // A clock that has fallen behind catches up without showing what is already
    // past; but a display slower than the refresh still shows a picture now and then.
    const pc::Micros real = backend_.NowUs();
    if (pacer_.BehindUs(pc_.Now(), real) > pc::refresh_period_us &&
        real < last_show_us_ + behind_show_interval_us)
        return;
    last_show_us_ = real;
    backend_.Show(display.Take());
}

void Session::StandardOutput(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void Session::StandardError(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

}  // namespace host
