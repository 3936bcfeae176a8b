// The host core's run of a program.
#include "common/host/session.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace host {

Session::Session(const Options& options, pc::Pc& pc, Backend& backend, Outputs& outputs,
                 const RunLog& log)
    : options_(options),
      pc_(pc),
      backend_(backend),
      outputs_(outputs),
      real_time_(backend.RealTime()),
      log_(log),
      record_(log.settings) {
    if (log.replay != nullptr) replay_.emplace(*log.replay, log.settings.program);
}

void Session::AttachFiles(pc::FileSource& files) {
    files_.inner = &files;
    pc_.AttachFiles(&files_);
}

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
    int status = 0;
    try {
        program();
    } catch (const pc::ProgramEnd& end) {
        status = end.status;
    }
    end_ = EndNow(status);
    // A replay cut short by the user, or by a --frames the recording did not have,
    // has no end to check.
    const bool cut_short =
        closed_ || (options_.frames && log_.replay != nullptr && !log_.replay->settings.frames &&
                    pc_.PicturesTaken() >= *options_.frames);
    if (replay_ && !diverged_ && !cut_short) {
        if (auto line =
                replay_->End(end_->time_us, end_->refreshes, status, end_->output_hash,
                             pc_.vga.mode == pc::VideoMode::Text80x25 && !pc_.vga.text.Blank()
                                 ? std::optional(end_->picture_hash)
                                 : std::nullopt)) {
            std::fprintf(stderr, "%s\n", line->c_str());
            return exit_replay_diverged;
        }
    }
    return status;
}

// ---- the clock ----

void Session::Call(const pc::Pc&) {
    if (real_time_ && backend_.NowUs() - last_pump_us_ >= pump_interval_us) Pump();
}

pc::Micros Session::SleepUntil(pc::Micros t) {
    // The clock is about to move: the run so far is complete up to now.
    if (save_requested_) SaveRunSoFar();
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
        if (save_requested_) SaveRunSoFar();
        if (posted_during_sleep_) return *posted_during_sleep_;
        const pc::Micros deadline = pacer_.RealTimeOf(t);
        if (real >= deadline) return t;
        if (backend_.SleepUntil(deadline)) Pump();
        if (save_requested_) SaveRunSoFar();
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
    // A replay takes no input but its own.
    if (replay_) return;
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
        case HostAction::SaveRun:
            save_requested_ = true;
            break;
    }
}

void Session::Close() {
    closed_ = true;
    pc::InputEvent quit;
    quit.kind = pc::InputKind::Quit;
    quit.time_us = Stamp();
    pc_.Post(quit);
    if (sleep_target_)
        posted_during_sleep_ = std::min(posted_during_sleep_.value_or(quit.time_us), quit.time_us);
}

void Session::InputApplied(const pc::InputEvent& event) {
    pc::InputEvent applied = event;
    applied.time_us = pc_.Now();
    record_.Input(applied);
}

// ---- pictures and streams ----

void Session::PictureTaken(std::uint64_t refresh, const pc::Display& display) {
    if (outputs_.WantsPictures()) outputs_.Picture(refresh, display.Take());
    if (log_.record) {
        latest_ = display.Take();
        if (refresh % check_interval_refreshes == 0) record_.Check(refresh, PictureHash(latest_));
    }
    if (replay_ && replay_->Wants(refresh)) {
        if (auto line = replay_->Picture(refresh, display.Take())) {
            outputs_.ScreenshotIs(display.Take());
            Diverge(*line);
        }
    }
    if (backend_.ShowsPictures()) Show(display);
    if (options_.frames && refresh >= *options_.frames) {
        std::fprintf(stderr, "stopped after refresh %llu\n",
                     static_cast<unsigned long long>(refresh));
        throw pc::ProgramEnd{0};
    }
}

void Session::Show(const pc::Display& display) {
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
    output_hash_.Add(bytes);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void Session::StandardError(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

// ---- recording and replay ----

std::optional<std::vector<std::uint8_t>> Session::WatchedFiles::Load(std::string_view dos_name) {
    auto data = inner != nullptr ? inner->Load(dos_name) : std::nullopt;
    const std::optional<std::uint64_t> hash = data ? std::optional(BytesHash(*data)) : std::nullopt;
    session_.record_.FileRead(dos_name, hash);
    if (session_.replay_) {
        if (auto line = session_.replay_->FileRead(dos_name, hash, session_.pc_.PicturesTaken()))
            session_.Diverge(*line);
    }
    return data;
}

std::string Session::WatchedFiles::Label() const {
    return inner != nullptr ? inner->Label() : std::string(".");
}

std::uint64_t Session::EndPictureHash() const {
    // A program that ends leaving text on the screen leaves that screen shown.
    if (pc_.vga.mode == pc::VideoMode::Text80x25 && !pc_.vga.text.Blank()) {
        pc::Picture screen;
        pc::MakePicture(pc_.vga, pc_.PicturesTaken() + 1, screen);
        return PictureHash(screen);
    }
    return PictureHash(latest_);
}

EndCheck Session::EndNow(int status) const {
    EndCheck end;
    end.time_us = pc_.Now();
    end.refreshes = pc_.PicturesTaken();
    end.status = status;
    end.output_hash = output_hash_.Value();
    end.picture_hash = EndPictureHash();
    return end;
}

void Session::Diverge(const std::string& line) {
    diverged_ = true;
    std::fprintf(stderr, "%s\n", line.c_str());
    throw pc::ProgramEnd{exit_replay_diverged};
}

void Session::SaveRunSoFar() {
    save_requested_ = false;
    // It ends as a quit at the next microsecond would end it, which is where a replay
    // of it stops.
    EndCheck end = EndNow(0);
    end.time_us = pc_.Now() + 1;
    const std::string path = FreeFileName(log_.settings.program, ".replay");
    std::ofstream out(path, std::ios::binary);
    out << record_.Text(end, true);
    out.close();
    backend_.Say(out ? "saved the run so far as " + path : "cannot write " + path);
}

std::optional<std::string> Session::WriteRecording(const std::string& path) const {
    if (!end_) return "the run has not ended";
    std::ofstream out(path, std::ios::binary);
    out << record_.Text(*end_, false);
    out.close();
    if (!out) return "--record-input: cannot write " + path;
    return std::nullopt;
}

}  // namespace host
