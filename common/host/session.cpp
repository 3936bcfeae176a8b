// The host core's run of a program.
#include "common/host/session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/host/output_file.h"
#include "common/host/signals.h"

namespace host {

namespace {

// What the run's own recording is hashed with; a replay checks with its recording's.
constexpr HashFunction recording_hash = HashOfFormat(recording_format);

// Space or the right arrow (the keypad's or the grey one) step a paused PC.
bool IsStepKey(const pc::InputEvent& e) {
    return e.kind == pc::InputKind::KeyDown && (e.scancode == 0x39 || e.scancode == 0x4D);
}

bool IsPress(const pc::InputEvent& e) {
    return e.kind == pc::InputKind::KeyDown || (e.kind == pc::InputKind::MouseButton && e.pressed);
}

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

}  // namespace

Session::Session(const Options& options, pc::Pc& pc, Backend& backend, Outputs& outputs,
                 const RunLog& log)
    : options_(options),
      pc_(pc),
      backend_(backend),
      outputs_(outputs),
      feed_(pc),
      real_time_(backend.RealTime()),
      to_terminal_(::isatty(STDOUT_FILENO) == 1),
      log_(log),
      record_(log.settings) {
    if (log.replay != nullptr) replay_.emplace(*log.replay, log.settings.program);
}

void Session::AttachFiles(pc::FileSource& files) {
    files_.inner = &files;
    pc_.AttachFiles(&files_);
}

void Session::AddScript(const std::vector<pc::InputEvent>& events) {
    for (const pc::InputEvent& e : events) {
        if (e.kind == pc::InputKind::Quit)
            scripted_quit_us_ = std::min(scripted_quit_us_.value_or(e.time_us), e.time_us);
        // A replay's times are those the PC applied: they need no hold.
        if (replay_) {
            pc_.Post(e);
        } else {
            feed_.Add(e);
        }
    }
    feed_.TakePosted();
}

void Session::SetSpeed(int quarters) {
    pacer_.SetSpeed(quarters, pc_.Now(), real_time_ ? backend_.NowUs() : 0);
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
    const bool program_ended = !closed_ && !quit_applied_ && !stopped_by_frames_ && !diverged_;
    if (program_ended && EndScreenShown()) {
        pc::Picture screen;
        pc::MakePicture(pc_.vga, pc_.PicturesTaken() + 1, screen);
        outputs_.EndScreen(pc_.PicturesTaken() + 1, screen);
    }
    // A replay cut short by the user, or by a --frames the recording did not have,
    // has no end to check.
    const bool cut_short =
        closed_ || (stopped_by_frames_ && log_.replay != nullptr && !log_.replay->settings.frames);
    if (replay_ && !diverged_ && !cut_short) {
        std::optional<pc::Picture> end_screen;
        if (EndScreenShown()) {
            end_screen.emplace();
            pc::MakePicture(pc_.vga, pc_.PicturesTaken() + 1, *end_screen);
        }
        if (auto line = replay_->End(end_->time_us, end_->refreshes, status,
                                     end_screen ? &*end_screen : nullptr)) {
            std::fprintf(stderr, "%s\n", line->c_str());
            return exit_replay_diverged;
        }
    }
    if (program_ended && real_time_ && EndScreenShown()) ShowEndScreen();
    return status;
}

// ---- the clock ----

void Session::Call(const pc::Pc&) {
    if (const int signal = StopSignal()) throw pc::ProgramEnd{128 + signal};
    if (!real_time_) return;
    const pc::Micros real = backend_.NowUs();
    if (real - last_pump_us_ >= pump_interval_us) Pump();
    // A program that keeps computing without letting the clock move still ends when
    // the window is closed.
    if (closed_ && real - closed_at_us_ > close_grace_us) throw pc::ProgramEnd{0};
}

pc::Micros Session::SleepUntil(pc::Micros t) {
    // The clock is about to move: the run so far is complete up to now.
    if (save_requested_) SaveRunSoFar();
    if (!real_time_) {
        const std::optional<pc::Micros> due = feed_.Due(t);
        return due ? std::min(*due, t) : t;
    }
    sleep_target_ = t;
    struct Awake {
        Session& s;
        ~Awake() { s.sleep_target_.reset(); }
    } awake{*this};
    feed_.TakePosted();
    if (paused_) Pause();
    for (;;) {
        if (const int signal = StopSignal()) throw pc::ProgramEnd{128 + signal};
        const pc::Micros real = backend_.NowUs();
        if (real - last_pump_us_ >= pump_interval_us) Pump();
        if (save_requested_) SaveRunSoFar();
        if (paused_) Pause();
        if (const std::optional<pc::Micros> due = feed_.Due(t)) return std::min(*due, t);
        const pc::Micros deadline = pacer_.RealTimeOf(t);
        if (backend_.NowUs() >= deadline) return t;
        if (backend_.SleepUntil(deadline)) Pump();
    }
}

void Session::Pump() {
    last_pump_us_ = backend_.NowUs();
    pacer_.KeepUp(pc_.Now(), last_pump_us_);
    backend_.PumpEvents(*this);
    if (!message_.empty() && last_pump_us_ >= message_until_us_) {
        message_.clear();
        ShowAgain();
    }
}

pc::Micros Session::Stamp() {
    pc::Micros t = pacer_.PcTimeAt(backend_.NowUs());
    if (sleep_target_) t = std::min(t, *sleep_target_);
    return std::max(t, pc_.Now() + 1);
}

// While paused the clock stands; the window keeps its events and shows its words.
void Session::Pause() {
    ShowAgain();
    while (paused_ && !closed_) {
        if (const int signal = StopSignal()) throw pc::ProgramEnd{128 + signal};
        backend_.SleepUntil(backend_.NowUs() + behind_show_interval_us);
        Pump();
        if (save_requested_) SaveRunSoFar();
    }
    // No catch-up: the clock goes on from real time now.
    pacer_.Start(pc_.Now(), backend_.NowUs());
    // Keys held when the pause began are released to the program.
    feed_.ReleaseAll(pc_.Now() + 1);
    ShowAgain();
}

// ---- events ----

void Session::Input(pc::InputEvent event) {
    if (end_screen_) {
        if (IsPress(event)) end_screen_done_ = true;
        return;
    }
    if (paused_) {
        if (IsStepKey(event)) {
            paused_ = false;
            step_to_refresh_ = pc_.PicturesTaken() + 1;
        }
        // What comes while paused never reaches the program.
        if (IsPress(event)) feed_.Swallow(event);
        return;
    }
    // A replay takes no input but its own.
    if (replay_) return;
    event.time_us = Stamp();
    feed_.Add(event);
}

void Session::Action(HostAction action) {
    switch (action) {
        case HostAction::Screenshot:
            Say(outputs_.Screenshot());
            break;
        case HostAction::ToggleRecording:
            Say(outputs_.ToggleRecording());
            break;
        case HostAction::SaveRun:
            save_requested_ = true;
            break;
        case HostAction::TogglePause:
            if (end_screen_) break;
            paused_ = !paused_;
            step_to_refresh_.reset();
            Say(paused_ ? "paused (Pause or Alt+P goes on, Space steps a refresh)" : "going on");
            break;
        case HostAction::Step:
            if (!paused_) break;
            paused_ = false;
            step_to_refresh_ = pc_.PicturesTaken() + 1;
            break;
        case HostAction::Slower:
        case HostAction::Faster: {
            static constexpr int speeds[] = {1, 2, 4, 8, 16, speed_unlimited};
            const int now = pacer_.SpeedQuarters();
            int at = 0;
            while (at < 5 && speeds[at] != now) ++at;
            at = action == HostAction::Faster ? std::min(at + 1, 5) : std::max(at - 1, 0);
            pacer_.SetSpeed(speeds[at], pc_.Now(), backend_.NowUs());
            Say(SpeedText(speeds[at]));
            break;
        }
    }
}

void Session::Close() {
    if (end_screen_) {
        end_screen_done_ = true;
        return;
    }
    if (closed_) return;
    closed_ = true;
    closed_at_us_ = backend_.NowUs();
    paused_ = false;
    pc::InputEvent quit;
    quit.kind = pc::InputKind::Quit;
    quit.time_us = Stamp();
    feed_.Add(quit);
}

void Session::InputApplied(const pc::InputEvent& event) {
    pc::InputEvent applied = event;
    applied.time_us = pc_.Now();
    record_.Input(applied);
    feed_.Applied(applied);
    if (event.kind == pc::InputKind::Quit) quit_applied_ = true;
}

void Session::Polled(pc::PollSource source) {
    feed_.Polled(source);
}

// ---- pictures, words and streams ----

void Session::PictureTaken(std::uint64_t refresh, const pc::Display& display) {
    if (outputs_.WantsPictures()) outputs_.Picture(refresh, display.Take());
    if (log_.record) {
        latest_ = display.Take();
        if (refresh % check_interval_refreshes == 0)
            record_.Check(refresh, PictureHash(latest_, recording_hash));
    }
    if (replay_ && replay_->Wants(refresh)) {
        if (auto line = replay_->Picture(refresh, display.Take())) {
            outputs_.ScreenshotIs(display.Take());
            Diverge(*line);
        }
    }
    if (backend_.ShowsPictures()) Show(refresh, display.Take());
    if (step_to_refresh_ && refresh >= *step_to_refresh_) {
        step_to_refresh_.reset();
        paused_ = true;
    }
    if (options_.frames && refresh >= *options_.frames) {
        std::fprintf(stderr, "stopped after refresh %llu\n",
                     static_cast<unsigned long long>(refresh));
        stopped_by_frames_ = true;
        throw pc::ProgramEnd{0};
    }
}

void Session::Show(std::uint64_t refresh, const pc::Picture& picture) {
    // A clock that has fallen behind catches up without showing what is already
    // past, and one that runs as fast as it computes shows what a display can; but a
    // picture is still shown now and then.
    const pc::Micros real = backend_.NowUs();
    const pc::Micros interval = pacer_.SpeedQuarters() == speed_unlimited
                                    ? unlimited_show_interval_us
                                    : behind_show_interval_us;
    const bool behind = pacer_.SpeedQuarters() == speed_unlimited ||
                        pacer_.BehindUs(pc_.Now(), real) > pc::refresh_period_us;
    if (behind && real < last_show_us_ + interval) return;
    last_show_us_ = real;
    shown_ = picture;
    shown_refresh_ = refresh;
    shown_view_ = View();
    backend_.Show(shown_, shown_view_);
}

void Session::ShowAgain() {
    if (!backend_.ShowsPictures() || shown_.width == 0) return;
    HostView view = View();
    if (view == shown_view_) return;
    shown_view_ = view;
    backend_.Show(shown_, shown_view_);
}

HostView Session::View() {
    HostView view;
    view.refresh = shown_refresh_;
    view.message = message_;
    view.paused = paused_;
    view.title = log_.settings.program;
    if (paused_) view.title += " - paused";
    if (outputs_.Recording()) view.title += " - recording";
    if (pacer_.SpeedQuarters() != speed_normal)
        view.title += " - " + SpeedText(pacer_.SpeedQuarters());
    const pc::MouseDriver& mouse = pc_.mouse;
    view.mouse_used = mouse.called;
    view.mouse_left = mouse.x.min;
    view.mouse_right = mouse.x.max;
    view.mouse_top = mouse.y.min;
    view.mouse_bottom = mouse.y.max;
    return view;
}

void Session::Say(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", log_.settings.program.c_str(), message.c_str());
    if (!real_time_) return;
    message_ = message;
    message_until_us_ = backend_.NowUs() + message_us;
    ShowAgain();
}

void Session::StandardOutput(std::string_view bytes) {
    output_hash_.Add(bytes);
    if (replay_) replay_->Output(bytes);
    if (!to_terminal_) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return;
    }
    // On a terminal the text is laid out as the DOS screen's 80 columns laid it out:
    // a line that reaches the last column goes on on the next line.
    std::string laid_out;
    for (char c : bytes) {
        laid_out += c;
        if (c == '\r' || c == '\n') {
            terminal_column_ = 0;
        } else if (c == '\b') {
            if (terminal_column_ > 0) --terminal_column_;
        } else if (c != '\a' && ++terminal_column_ == pc::text_columns) {
            laid_out += "\r\n";
            terminal_column_ = 0;
        }
    }
    std::fwrite(laid_out.data(), 1, laid_out.size(), stdout);
}

void Session::StandardError(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

// ---- the end screen ----

bool Session::EndScreenShown() const {
    return pc_.vga.mode == pc::VideoMode::Text80x25 && !pc_.vga.text.Blank();
}

// The text a program left on the screen stays, as the DOS screen showed it after the
// program returned, until a key, a click or closing, or until the script's quit or
// --frames ends the run as it would have; its cursor blinks on.
void Session::ShowEndScreen() {
    std::fflush(stdout);
    end_screen_ = true;
    constexpr pc::Micros never = ~pc::Micros{0};
    pc::Micros until = never;
    if (scripted_quit_us_ && *scripted_quit_us_ >= pc_.Now()) until = *scripted_quit_us_;
    if (options_.frames && *options_.frames > pc_.PicturesTaken())
        until = std::min(until, pc::PictureTimeUs(*options_.frames));
    pacer_.Start(pc_.Now(), backend_.NowUs());
    const std::uint64_t first = pc_.PicturesTaken() + 1;
    pc::Picture screen;
    while (!end_screen_done_ && StopSignal() == 0) {
        const pc::Micros pc_time = pacer_.PcTimeAt(backend_.NowUs());
        if (pc_time >= until) break;
        const std::uint64_t refresh = std::max(first, pc_time / pc::refresh_period_us);
        pc::MakePicture(pc_.vga, refresh, screen);
        shown_refresh_ = refresh;
        shown_view_ = View();
        backend_.Show(screen, shown_view_);
        const pc::Micros wake = std::min(until, pc::RetraceStartUs((refresh / 16 + 1) * 16));
        if (backend_.SleepUntil(pacer_.RealTimeOf(wake))) backend_.PumpEvents(*this);
    }
}

// ---- recording and replay ----

std::optional<std::vector<std::uint8_t>> Session::WatchedFiles::Load(std::string_view dos_name) {
    auto data = inner != nullptr ? inner->Load(dos_name) : std::nullopt;
    const std::optional<std::uint64_t> hash =
        data ? std::optional(BytesHash(*data, recording_hash)) : std::nullopt;
    session_.record_.FileRead(dos_name, hash);
    if (session_.replay_) {
        const auto bytes =
            data ? std::optional<std::span<const std::uint8_t>>(*data) : std::nullopt;
        if (auto line = session_.replay_->FileRead(dos_name, bytes, session_.pc_.PicturesTaken()))
            session_.Diverge(*line);
    }
    return data;
}

std::string Session::WatchedFiles::Label() const {
    return inner != nullptr ? inner->Label() : std::string(".");
}

std::uint64_t Session::EndPictureHash() const {
    // A program that ends leaving text on the screen leaves that screen shown.
    if (EndScreenShown()) {
        pc::Picture screen;
        pc::MakePicture(pc_.vga, pc_.PicturesTaken() + 1, screen);
        return PictureHash(screen, recording_hash);
    }
    return PictureHash(latest_, recording_hash);
}

EndCheck Session::EndNow(int status) const {
    EndCheck end;
    end.time_us = pc_.Now();
    end.refreshes = pc_.PicturesTaken();
    end.status = status;
    end.output_hash = output_hash_.Value();
    // Only a recording is written with it, and the end screen of text is large.
    end.picture_hash = log_.record ? EndPictureHash() : 0;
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
    std::string no_name;
    const std::optional<std::string> path = FreeFileName(log_.settings.program, ".replay", no_name);
    if (!path) {
        Say("the run is not saved: " + no_name);
        return;
    }
    const std::optional<std::string> error = WriteWholeFile(*path, record_.Text(end, true));
    Say(error ? *error : "saved the run so far as " + *path);
    if (!error) backend_.Saved(*path);
}

std::optional<std::string> Session::WriteRecording(const std::string& path) const {
    if (!end_) return "the run has not ended";
    return WriteWholeFile(path, record_.Text(*end_, false));
}

}  // namespace host
