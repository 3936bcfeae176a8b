// The host core's run of a program.
#include "common/host/session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "common/host/output_file.h"
#include "common/host/signals.h"

namespace host {

Session::Session(const Options& options, pc::Pc& pc, Backend& backend, Outputs& outputs,
                 const RunLog& log)
    : options_(options),
      pc_(pc),
      backend_(backend),
      outputs_(outputs),
      program_(log.settings.program),
      real_time_(backend.RealTime()),
      to_terminal_(::isatty(STDOUT_FILENO) == 1),
      input_(options.mouse, *this),
      hold_([this](const pc::InputEvent& e) { Post(e); }),
      checks_(log) {}

void Session::AttachFiles(pc::FileSource& files) {
    files_.inner = &files;
    pc_.AttachFiles(&files_);
}

void Session::AddScript(const std::vector<pc::InputEvent>& events) {
    for (const pc::InputEvent& e : events) {
        if (e.kind == pc::InputKind::Quit)
            scripted_quit_us_ = std::min(scripted_quit_us_.value_or(e.time_us), e.time_us);
        // A replay's times are those the PC applied: they need no hold.
        if (checks_.Replaying()) {
            Post(e);
        } else {
            hold_.Add(e);
        }
    }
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
    const bool program_ended = ending_.ByTheProgram();
    const bool text_left = pc_.ShowsText();
    pc::Picture screen;
    if (text_left) pc_.PictureAt(pc_.PicturesTaken() + 1, screen);
    end_ = checks_.EndAt(pc_.Now(), pc_.PicturesTaken(), status, text_left ? &screen : nullptr);
    if (program_ended && text_left) outputs_.EndScreen(pc_.PicturesTaken() + 1, screen);
    // A replay cut short by the user, or by a --frames the recording did not have,
    // has no end to check.
    // A signal stops a replay where it is, which is no end to check either.
    const bool cut_short = ending_.closed || StopSignal() != 0 ||
                           (ending_.stopped_by_frames && checks_.CutShortBy(options_.frames));
    if (!ending_.diverged && !cut_short) {
        if (auto line = checks_.End(*end_, text_left)) {
            std::fprintf(stderr, "%s\n", line->c_str());
            return exit_replay_diverged;
        }
    }
    if (program_ended && real_time_ && text_left) ShowEndScreen();
    // A clip still open when the run ends holds the rest of the run.
    if (clip_.Open()) EndClip();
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
    if (ending_.closed && real - ending_.closed_at_us > close_grace_us) throw pc::ProgramEnd{0};
}

pc::Micros Session::SleepUntil(pc::Micros t) {
    // The clock is about to move: the run so far is complete up to now.
    if (save_requested_) SaveRunSoFar();
    if (clip_end_requested_) EndClip();
    // Without a real clock every event was posted before the program began.
    if (!real_time_) return t;
    sleep_target_ = t;
    posted_.reset();
    struct Awake {
        Session& s;
        ~Awake() { s.sleep_target_.reset(); }
    } awake{*this};
    if (pacer_.Paused()) Pause();
    for (;;) {
        if (const int signal = StopSignal()) throw pc::ProgramEnd{128 + signal};
        if (backend_.NowUs() - last_pump_us_ >= pump_interval_us) Pump();
        if (save_requested_) SaveRunSoFar();
        if (clip_end_requested_) EndClip();
        if (pacer_.Paused()) Pause();
        // Input that came meanwhile wakes the PC at its moment: at once for what the
        // user did just now, later for a release the hold put off.
        const pc::Micros wake = posted_ ? std::min(*posted_, t) : t;
        const pc::Micros deadline = pacer_.RealTimeOf(wake);
        if (backend_.NowUs() >= deadline) return wake;
        if (backend_.SleepUntil(deadline)) Pump();
    }
}

void Session::Pump() {
    last_pump_us_ = backend_.NowUs();
    pacer_.KeepUp(pc_.Now(), last_pump_us_);
    backend_.PumpEvents(*this);
    if (clip_maker_ != nullptr)
        for (const std::string& line : clip_maker_->Poll()) Say(line);
    if (messages_.Expire(last_pump_us_)) ShowAgain();
}

pc::Micros Session::Stamp() {
    pc::Micros t = pacer_.PcTimeAt(backend_.NowUs());
    if (sleep_target_) t = std::min(t, *sleep_target_);
    return std::max(t, pc_.Now() + 1);
}

void Session::Post(const pc::InputEvent& event) {
    pc_.Post(event);
    posted_ = std::min(posted_.value_or(event.time_us), event.time_us);
}

// While paused the clock stands; the backend keeps its events and shows its words.
void Session::Pause() {
    ShowAgain();
    while (pacer_.Paused() && !ending_.closed) {
        if (const int signal = StopSignal()) throw pc::ProgramEnd{128 + signal};
        backend_.SleepUntil(backend_.NowUs() + behind_show_interval_us);
        Pump();
        if (save_requested_) SaveRunSoFar();
        if (clip_end_requested_) EndClip();
    }
    // Keys and buttons held when the pause began are released to the program.
    Input().ReleaseAll();
    ShowAgain();
}

void Session::SetPaused(bool paused) {
    pacer_.SetPaused(paused, pc_.Now(), backend_.NowUs());
}

// ---- what the user did ----

UserInput& Session::Input() {
    input_.Update({.mouse = pc_.Mouse(),
                   .mouse_move_pending = move_pending_.has_value(),
                   .picture_width = shown_.width,
                   .picture_height = shown_.height,
                   .paused = pacer_.Paused(),
                   .end_screen = end_screen_.has_value()});
    return input_;
}

void Session::Key(KeyUsage key, KeyAction action) {
    Input().Key(key, action);
}

void Session::Button(pc::MouseButtonId button, bool down) {
    Input().Button(button, down);
}

void Session::PointerAt(std::optional<PicturePoint> at) {
    Input().PointerAt(at);
}

void Session::PointerMotion(int dx, int dy) {
    Input().PointerMotion(dx, dy);
}

void Session::Focus(bool focused) {
    Input().Focus(focused);
}

void Session::CaptureEnded() {
    Input().CaptureEnded();
}

void Session::Action(HostAction action) {
    Input().Action(action);
}

void Session::Close() {
    if (end_screen_) {
        end_screen_->Done();
        return;
    }
    if (ending_.closed) return;
    ending_.closed = true;
    ending_.closed_at_us = backend_.NowUs();
    SetPaused(false);
    pc::InputEvent quit;
    quit.kind = pc::InputKind::Quit;
    quit.time_us = Stamp();
    Post(quit);
}

void Session::ToPc(const pc::InputEvent& event) {
    // A replay takes no input but its own, and an ended program none.
    if (checks_.Replaying() || end_screen_) return;
    pc::InputEvent e = event;
    e.time_us = Stamp();
    if (e.kind == pc::InputKind::MouseTo) move_pending_ = e.time_us;
    hold_.Add(e);
}

void Session::Act(HostAction action) {
    switch (action) {
        case HostAction::FullScreen:
            backend_.ToggleFullscreen();
            break;
        case HostAction::Screenshot:
            if (std::optional<std::string> said = backend_.Screenshot()) {
                Say(*said);
            } else {
                Say(outputs_.Screenshot());
            }
            break;
        case HostAction::ToggleRecording:
            if (outputs_.Recording()) {
                Say(outputs_.EndRecording());
            } else {
                ToggleClip();
            }
            break;
        case HostAction::SaveRun:
            // At the end screen the run is over and its recording whole.
            if (end_) {
                SaveRunSoFar();
            } else {
                save_requested_ = true;
            }
            break;
        case HostAction::TogglePause:
            if (end_screen_) break;
            SetPaused(!pacer_.Paused());
            Say(pacer_.Paused() ? "paused (Pause or Alt+P goes on, Space steps a refresh)"
                                : "going on");
            break;
        case HostAction::Step:
            pacer_.Step(pc_.PicturesTaken() + 1, pc_.Now(), backend_.NowUs());
            break;
        case HostAction::Slower:
            Say(SpeedText(pacer_.Slower(pc_.Now(), backend_.NowUs())));
            break;
        case HostAction::Faster:
            Say(SpeedText(pacer_.Faster(pc_.Now(), backend_.NowUs())));
            break;
        case HostAction::MouseMode:
            // The user's input switches it itself.
            break;
    }
}

void Session::EndScreenDone() {
    if (end_screen_) end_screen_->Done();
}

void Session::InputApplied(const pc::InputEvent& event) {
    pc::InputEvent applied = event;
    applied.time_us = pc_.Now();
    checks_.Input(applied);
    if (event.kind == pc::InputKind::MouseTo && move_pending_ && pc_.Now() >= *move_pending_)
        move_pending_.reset();
    if (event.kind == pc::InputKind::Quit) ending_.quit_applied = true;
}

// ---- pictures, words and streams ----

void Session::PictureTaken(std::uint64_t refresh, const pc::Display& display) {
    if (outputs_.WantsPictures()) outputs_.Picture(refresh, display.Take());
    if (auto line = checks_.Picture(refresh, display)) {
        outputs_.ScreenshotIs(display.Take());
        Diverge(*line);
    }
    if (backend_.ShowsPictures()) Show(refresh, display.Take());
    pacer_.RefreshTaken(refresh);
    if (options_.frames && refresh >= *options_.frames) {
        if (!options_.quiet)
            std::fprintf(stderr, "stopped after refresh %llu\n",
                         static_cast<unsigned long long>(refresh));
        ending_.stopped_by_frames = true;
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
    // A picture of another size changes what the pointer is over.
    if (real_time_) Input();
}

void Session::ShowAgain() {
    if (!backend_.ShowsPictures() || shown_.width == 0) return;
    HostView view = View();
    if (view == shown_view_) return;
    shown_view_ = view;
    backend_.Show(shown_, shown_view_);
}

HostView Session::View() const {
    HostView view;
    view.refresh = shown_refresh_;
    view.message = messages_.Text();
    view.paused = pacer_.Paused();
    view.title = program_;
    if (pacer_.Paused()) view.title += " - paused";
    if (outputs_.Recording() || clip_.Open()) view.title += " - recording";
    if (pacer_.SpeedQuarters() != speed_normal)
        view.title += " - " + SpeedText(pacer_.SpeedQuarters());
    return view;
}

void Session::Say(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_.c_str(), message.c_str());
    if (!real_time_) return;
    messages_.Say(message, backend_.NowUs());
    ShowAgain();
}

void Session::StandardOutput(std::string_view bytes) {
    checks_.Output(bytes);
    if (options_.quiet) return;
    if (!to_terminal_) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return;
    }
    const std::string laid_out = terminal_.LayOut(bytes);
    std::fwrite(laid_out.data(), 1, laid_out.size(), stdout);
}

void Session::StandardError(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

// ---- the end screen ----

void Session::ShowEndScreen() {
    std::fflush(stdout);
    std::optional<pc::Micros> until;
    if (scripted_quit_us_ && *scripted_quit_us_ >= pc_.Now()) until = *scripted_quit_us_;
    if (options_.frames && *options_.frames > pc_.PicturesTaken())
        until = std::min(until.value_or(~pc::Micros{0}), pc::PictureTimeUs(*options_.frames));
    end_screen_.emplace(pc_.PicturesTaken() + 1, until);
    // The screen's cursor blinks at the VGA's own pace, whatever the run's speed was.
    Pacer blink;
    blink.Start(pc_.Now(), backend_.NowUs());
    while (StopSignal() == 0) {
        const pc::Micros now = blink.PcTimeAt(backend_.NowUs());
        if (end_screen_->Over(now)) break;
        shown_refresh_ = end_screen_->RefreshAt(now);
        pc_.PictureAt(shown_refresh_, shown_);
        shown_view_ = View();
        backend_.Show(shown_, shown_view_);
        pc::Micros wake = blink.RealTimeOf(end_screen_->NextChangeUs(now));
        if (const std::optional<pc::Micros> goes = messages_.ExpiresAt())
            wake = std::min(wake, *goes);
        backend_.SleepUntil(wake);
        Pump();
    }
}

// ---- recording and replay ----

std::optional<std::vector<std::uint8_t>> Session::WatchedFiles::Load(std::string_view dos_name) {
    auto data = inner != nullptr ? inner->Load(dos_name) : std::nullopt;
    if (auto line = session_.checks_.FileRead(dos_name, data, session_.pc_.PicturesTaken()))
        session_.Diverge(*line);
    return data;
}

std::string Session::WatchedFiles::Label() const {
    return inner != nullptr ? inner->Label() : std::string(".");
}

EndCheck Session::EndNow(int status) const {
    const bool text_left = pc_.ShowsText();
    pc::Picture screen;
    if (text_left) pc_.PictureAt(pc_.PicturesTaken() + 1, screen);
    return checks_.EndAt(pc_.Now(), pc_.PicturesTaken(), status, text_left ? &screen : nullptr);
}

void Session::Diverge(const std::string& line) {
    ending_.diverged = true;
    std::fprintf(stderr, "%s\n", line.c_str());
    throw pc::ProgramEnd{exit_replay_diverged};
}

std::string Session::RunSoFar() const {
    if (end_) return checks_.Text(*end_, false);
    // It ends as a quit at the next microsecond would end it, which is where a replay
    // of it stops.
    EndCheck end = EndNow(0);
    end.time_us = pc_.Now() + 1;
    return checks_.Text(end, true);
}

void Session::SaveRunSoFar() {
    save_requested_ = false;
    std::string no_name;
    const std::optional<std::string> path = FreeFileName(program_, ".replay", no_name);
    if (!path) {
        Say("the run is not saved: " + no_name);
        return;
    }
    const std::optional<std::string> error = WriteWholeFile(*path, RunSoFar());
    Say(error ? *error : "saved the run so far as " + *path);
    if (!error) backend_.Saved(*path);
}

// ---- clips ----

void Session::ToggleClip() {
    if (clip_maker_ == nullptr) {
        Say("this build cannot write recordings");
        return;
    }
    if (clip_.Open()) {
        // At the end screen the run is over and its recording whole.
        if (end_) {
            EndClip();
        } else {
            clip_end_requested_ = true;
        }
        return;
    }
    if (end_) {
        Say("the run has ended: a clip is recorded while it goes");
        return;
    }
    clip_.Begin(pc_.PicturesTaken());
    Say("recording a clip from refresh " + std::to_string(clip_.First()) + " (Ctrl+F7 ends it)");
}

void Session::EndClip() {
    clip_end_requested_ = false;
    const std::optional<ClipRecorder::Span> span =
        clip_.End(end_ ? std::nullopt : std::optional(pc_.PicturesTaken()));
    ShowAgain();
    if (!span) {
        Say("the clip held no refresh: no video");
        return;
    }
    Clip clip;
    clip.choice = ClipChoice(options_);
    clip.first = span->first;
    clip.last = span->last;
    clip.dir = options_.dir;
    const std::string_view extension = clip.choice.gif
                                           ? RecordExtension(RecordFormat::Gif)
                                           : VideoExtension(PresetCodec(clip.choice.preset));
    std::string no_name;
    const std::optional<std::string> path = FreeFileName(program_, extension, no_name, clip_paths_);
    if (!path) {
        Say("no video of the clip: " + no_name);
        return;
    }
    clip.path = *path;
    clip.replay = RunSoFar();
    const std::string refreshes = "refreshes " + std::to_string(clip.first) + "-" +
                                  (clip.last ? std::to_string(*clip.last) : std::string("end"));
    if (auto refused = clip_maker_->Make(std::move(clip))) {
        Say("no video of the clip: " + *refused);
        return;
    }
    clip_paths_.push_back(*path);
    Say("making " + *path + " of " + refreshes + " in the background");
}

std::optional<std::string> Session::WriteRecording(const std::string& path) const {
    if (!end_) return "the run has not ended";
    return WriteWholeFile(path, checks_.Text(*end_, false));
}

}  // namespace host
