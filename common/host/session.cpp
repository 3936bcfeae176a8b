// The host core's run of a program.
#include "common/host/session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

#include "common/host/output_file.h"
#include "common/host/printable.h"
#include "common/host/run_input.h"
#include "common/host/signals.h"

namespace host {

Session::Session(const Options& options, pc::Pc& pc, Backend& backend, Outputs& outputs,
                 const RunLog& log)
    : options_(options),
      pc_(&pc),
      backend_(backend),
      outputs_(outputs),
      program_(log.settings.program),
      real_time_(backend.RealTime()),
      to_terminal_(::isatty(STDOUT_FILENO) == 1),
      input_(options.mouse, *this),
      hold_([this](const pc::InputEvent& e) { Post(e); }),
      checks_(log),
      log_(log) {}

void Session::AllowTravel(travel::TravelStarter starter, const pc::PcConfig& config,
                          const std::string& folder, std::size_t ring_bytes) {
    if (!real_time_ || !backend_.ShowsPictures()) return;
    starter_ = starter;
    config_ = config;
    folder_ = folder;
    ring_.emplace(ring_bytes);
}

void Session::SeekTo(std::uint64_t refresh) {
    remake_ = Remake{.refresh = refresh};
}

void Session::AttachFiles(pc::FileSource& files) {
    files_.inner = &files;
    pc_->AttachFiles(&files_);
}

namespace {

// The script's events are handed to the PC a block at a time.
constexpr std::size_t script_block = 64;
// The source's pictures are looked for this often while some are awaited.
constexpr pc::Micros travel_poll_us = 3000;
// The source is asked for a second of refreshes at a time, and for the next second
// half a second before it is needed; of its pictures, two seconds either side of the
// one shown are kept.
constexpr std::uint64_t travel_chunk = 70;
constexpr std::uint64_t travel_ahead = 35;
constexpr std::uint64_t travel_kept = 140;
// The last pictures copied before travel is first used: three seconds of graphics.
constexpr std::size_t recent_budget_bytes = 13u << 20;

}  // namespace

void Session::AddScript(std::vector<pc::InputEvent> events) {
    for (pc::InputEvent& e : events) {
        if (e.kind == pc::InputKind::Quit)
            scripted_quit_us_ = std::min(scripted_quit_us_.value_or(e.time_us), e.time_us);
        // A replay's times are those the PC applied, as are those of a run made again:
        // they need no hold.
        if (!checks_.Replaying() && !(remake_ && remake_->take_over)) e = hold_.Held(e);
    }
    checks_.ExpectInput(events.size());
    if (script_.empty()) {
        script_ = std::move(events);
    } else {
        script_.insert(script_.end(), events.begin(), events.end());
    }
    const std::size_t blocks = (script_.size() + script_block - 1) / script_block;
    script_earliest_.assign(blocks, ~pc::Micros{0});
    for (std::size_t b = blocks; b-- > 0;) {
        pc::Micros earliest = b + 1 < blocks ? script_earliest_[b + 1] : ~pc::Micros{0};
        const std::size_t end = std::min(script_.size(), (b + 1) * script_block);
        for (std::size_t i = b * script_block; i < end; ++i)
            earliest = std::min(earliest, script_[i].time_us);
        script_earliest_[b] = earliest;
    }
    PostScriptUpTo(pc_->Now());
}

std::optional<pc::Micros> Session::PostScriptUpTo(pc::Micros t) {
    std::optional<pc::Micros> earliest;
    while (script_posted_ < script_.size() &&
           script_earliest_[script_posted_ / script_block] <= t) {
        const std::size_t end =
            std::min(script_.size(), (script_posted_ / script_block + 1) * script_block);
        for (; script_posted_ < end; ++script_posted_) {
            const pc::InputEvent& e = script_[script_posted_];
            pc_->Post(e);
            earliest = std::min(earliest.value_or(e.time_us), e.time_us);
            posted_ = std::min(posted_.value_or(e.time_us), e.time_us);
        }
    }
    return earliest;
}

void Session::SetSpeed(int quarters) {
    pacer_.SetSpeed(quarters, pc_->Now(), real_time_ ? backend_.NowUs() : 0);
}

int Session::Run(ProgramEntry program) {
    int status = Play(program);
    if (retake_) status = Retake(program);
    return status;
}

int Session::Retake(ProgramEntry program) {
    const std::uint64_t refresh = *std::exchange(retake_, std::nullopt);
    // The input up to the picture's moment stands; the rest never happened.
    const pc::Micros known = pc::PictureTimeUs(refresh);
    std::vector<pc::InputEvent> kept;
    for (const pc::InputEvent& e : checks_.Applied()) {
        if (e.time_us > known) break;
        kept.push_back(e);
    }
    RunLog log = log_;
    log.replay = nullptr;
    log.record = true;
    checks_ = RunChecks(log);
    script_ = {};
    script_earliest_ = {};
    script_posted_ = 0;
    scripted_quit_us_.reset();
    hold_ = PressHold([this](const pc::InputEvent& e) { Post(e); });
    move_pending_.reset();
    posted_.reset();
    sleep_target_.reset();
    ending_ = {};
    end_.reset();
    motion_ = 0;
    fetched_.clear();
    request_.reset();
    if (ring_) ring_->DropAfter(refresh);
    remake_ = Remake{.refresh = refresh, .take_over = true};

    // The program's state is the thread's: a fresh thread starts it afresh. The thread
    // that runs this one waits for it, and lives as long as the run, as the source
    // it may have started must.
    int status = 0;
    std::exception_ptr failure;
    pc::Pc* const before = pc_;
    std::thread run([&] {
        try {
            {
                pc::Pc machine(config_);
                pc_ = &machine;
                machine.AttachFiles(&files_);
                AddScript(std::move(kept));
                status = Play(program);
                pc_ = before;
            }
            if (retake_) status = Retake(program);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    run.join();
    pc_ = before;
    if (failure) std::rethrow_exception(failure);
    return status;
}

int Session::Play(ProgramEntry program) {
    struct Attached {
        pc::Pc& pc;
        ~Attached() { pc.Attach(nullptr); }
    } attached{*pc_};
    pc_->Attach(this);
    if (real_time_) {
        last_pump_us_ = backend_.NowUs();
        pacer_.Start(pc_->Now(), last_pump_us_);
    }
    int status = 0;
    try {
        program();
    } catch (const pc::ProgramEnd& end) {
        status = end.status;
    }
    // Taken over: the run goes on from another PC.
    if (retake_) return 0;
    if (travel_) travel_->RunEnded();
    // What the script still held is of no use now.
    script_ = {};
    script_earliest_ = {};
    const bool program_ended = ending_.ByTheProgram();
    const bool text_left = pc_->ShowsText();
    pc::Picture screen;
    if (text_left) pc_->PictureAt(pc_->PicturesTaken() + 1, screen);
    end_ = checks_.EndAt(pc_->Now(), pc_->PicturesTaken(), status, text_left ? &screen : nullptr);
    if (program_ended && text_left) {
        outputs_.EndScreen(pc_->PicturesTaken() + 1, screen);
        // Without a real clock nothing waits at the end screen, but a backend that
        // shows pictures still gets it, as the refresh after the program's last.
        if (!real_time_ && backend_.ShowsPictures()) {
            shown_ = screen;
            shown_refresh_ = pc_->PicturesTaken() + 1;
            shown_view_ = View();
            backend_.Show(shown_, shown_view_);
        }
    }
    // A replay cut short by the user, by a signal, by a --frames the recording did
    // not have, or where its recording was cut short, has no end to check.
    const bool cut_short = ending_.closed || ending_.signalled || ending_.at_recorded_end ||
                           (ending_.stopped_by_frames && checks_.CutShortBy(options_.frames));
    if (!ending_.diverged && !cut_short) {
        if (auto line = checks_.End(*end_, text_left ? &screen : nullptr)) {
            std::fprintf(stderr, "%s\n", Printable(*line).c_str());
            return exit_replay_diverged;
        }
    }
    if (program_ended && real_time_ && text_left) ShowEndScreen();
    // A clip still open when the run ends holds the rest of the run.
    if (clip_.Open()) EndClip();
    return status;
}

// ---- the clock ----

void Session::StopBySignal(int signal) {
    ending_.signalled = true;
    throw pc::ProgramEnd{128 + signal};
}

void Session::Call(const pc::Pc&) {
    if (const int signal = StopSignal()) StopBySignal(signal);
    if (!real_time_) return;
    const pc::Micros real = backend_.NowUs();
    if (remake_) {
        // A run made again answers nothing but a close.
        if (real - last_pump_us_ >= pump_interval_us) Pump();
        if (ending_.closed) throw pc::ProgramEnd{0};
        return;
    }
    if (real - last_pump_us_ >= pump_interval_us) Pump();
    // A program that keeps computing without letting the clock move still ends when
    // the window is closed.
    if (ending_.closed && real - ending_.closed_at_us > close_grace_us) throw pc::ProgramEnd{0};
}

pc::Micros Session::SleepUntil(pc::Micros t) {
    // The clock is about to move: the run so far is complete up to now.
    if (save_requested_ || share_requested_) SaveRunSoFar();
    if (clip_end_requested_) EndClip();
    posted_.reset();
    // The script's events up to t go to the PC now; the first of them ends the wait.
    const std::optional<pc::Micros> scripted = PostScriptUpTo(t);
    // Without a real clock there is no other input, nor while the run is made again.
    if (!real_time_ || remake_) return scripted ? std::min(*scripted, t) : t;
    sleep_target_ = t;
    struct Awake {
        Session& s;
        ~Awake() { s.sleep_target_.reset(); }
    } awake{*this};
    if (pacer_.Paused()) Pause();
    for (;;) {
        if (const int signal = StopSignal()) StopBySignal(signal);
        if (backend_.NowUs() - last_pump_us_ >= pump_interval_us) Pump();
        if (save_requested_ || share_requested_) SaveRunSoFar();
        if (clip_end_requested_) EndClip();
        if (pacer_.Paused()) Pause();
        if (retake_) throw pc::ProgramEnd{0};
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
    pacer_.KeepUp(pc_->Now(), last_pump_us_);
    backend_.PumpEvents(*this);
    if (clip_maker_ != nullptr)
        for (const std::string& line : clip_maker_->Poll()) Say(line);
    if (messages_.Expire(last_pump_us_)) ShowAgain();
}

pc::Micros Session::Stamp() {
    pc::Micros t = pacer_.PcTimeAt(backend_.NowUs());
    if (sleep_target_) t = std::min(t, *sleep_target_);
    return std::max(t, pc_->Now() + 1);
}

void Session::Post(const pc::InputEvent& event) {
    // The script's events of the same time stay first, as they were made first.
    PostScriptUpTo(event.time_us);
    pc_->Post(event);
    posted_ = std::min(posted_.value_or(event.time_us), event.time_us);
}

// While paused the clock stands; the backend keeps its events and shows its words,
// and the run may travel in its time.
void Session::Pause() {
    ShowAgain();
    while (pacer_.Paused() && !ending_.closed) {
        if (const int signal = StopSignal()) StopBySignal(signal);
        if (retake_) throw pc::ProgramEnd{0};
        pc::Micros wake = backend_.NowUs() + behind_show_interval_us;
        if (motion_ != 0) wake = std::min(wake, next_motion_us_);
        // The source's pictures wake nothing: they are looked for often.
        if (request_) wake = std::min(wake, backend_.NowUs() + travel_poll_us);
        backend_.SleepUntil(wake);
        Pump();
        if (retake_) throw pc::ProgramEnd{0};
        TravelTick();
        if (save_requested_ || share_requested_) SaveRunSoFar();
        if (clip_end_requested_) EndClip();
    }
    // Keys and buttons held when the pause began are released to the program, unless
    // a take-over has just pressed what the user holds.
    if (!std::exchange(keep_held_, false)) Input().ReleaseAll();
    ShowAgain();
}

void Session::SetPaused(bool paused) {
    pacer_.SetPaused(paused, pc_->Now(), backend_.NowUs());
}

// ---- what the user did ----

UserInput& Session::Input() {
    input_.Update(
        {.mouse = pc_->Mouse(),
         .mouse_move_pending = move_pending_.has_value(),
         .picture_width = shown_.width,
         .picture_height = shown_.height,
         .paused = pacer_.Paused(),
         .end_screen = end_screen_.has_value(),
         .can_take_over = !remake_ && !end_ && (travel_at_.has_value() || checks_.Replaying())});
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

void Session::Seek(std::uint64_t refresh) {
    if (remake_ || end_screen_ || refresh == 0) return;
    if (!CanTravel()) {
        Say("this run cannot go back in time");
        return;
    }
    PauseForTravel();
    motion_ = 0;
    GoTo(std::min(refresh, Newest()), 0);
    ShowAgain();
}

void Session::ToPc(const pc::InputEvent& event) {
    // A replay takes no input but its own, an ended program none, a run being made
    // again or given up for one taken over none.
    if (checks_.Replaying() || end_screen_ || remake_ || retake_) return;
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
                Say(outputs_.Screenshot(travel_at_ ? &shown_ : nullptr));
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
        case HostAction::ShareRun:
            (action == HostAction::SaveRun ? save_requested_ : share_requested_) = true;
            // At the end screen the run is over and its recording whole.
            if (end_) SaveRunSoFar();
            break;
        case HostAction::TogglePause:
            if (end_screen_ || remake_) break;
            // From a refresh gone back to, going on is taking over.
            if (travel_at_) {
                TakeOver();
                break;
            }
            SetPaused(!pacer_.Paused());
            Say(pacer_.Paused() ? "paused (Pause or Alt+P goes on, Space steps a refresh)"
                                : "going on");
            break;
        case HostAction::Step:
            if (remake_) break;
            if (travel_at_) {
                GoTo(*travel_at_ + 1, 1);
                break;
            }
            pacer_.Step(pc_->PicturesTaken() + 1, pc_->Now(), backend_.NowUs());
            break;
        case HostAction::StepBack:
        case HostAction::Rewind:
        case HostAction::FastForward:
        case HostAction::ToStart:
        case HostAction::ToNewest: {
            if (remake_ || end_screen_) break;
            if (!CanTravel()) {
                Say("this run cannot go back in time");
                break;
            }
            PauseForTravel();
            const std::uint64_t at = travel_at_.value_or(Newest());
            if (action == HostAction::StepBack) GoTo(at > 1 ? at - 1 : 1, -1);
            if (action == HostAction::ToStart) GoTo(1, -1);
            if (action == HostAction::ToNewest) GoTo(Newest(), 1);
            if (action == HostAction::Rewind || action == HostAction::FastForward) {
                motion_ = action == HostAction::Rewind ? -1 : 1;
                next_motion_us_ = backend_.NowUs();
                TravelTick();
            }
            ShowAgain();
            break;
        }
        case HostAction::TravelStop:
            if (motion_ == 0) break;
            motion_ = 0;
            // Paused at the refresh shown.
            if (travel_at_) GoTo(shown_refresh_, 0);
            ShowAgain();
            break;
        case HostAction::TakeOver:
            TakeOver();
            break;
        case HostAction::Slower:
            Say(SpeedText(pacer_.Slower(pc_->Now(), backend_.NowUs())));
            break;
        case HostAction::Faster:
            Say(SpeedText(pacer_.Faster(pc_->Now(), backend_.NowUs())));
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
    applied.time_us = pc_->Now();
    checks_.Input(applied);
    if (event.kind == pc::InputKind::MouseTo && move_pending_ && pc_->Now() >= *move_pending_)
        move_pending_.reset();
    if (event.kind == pc::InputKind::Quit) ending_.quit_applied = true;
}

// ---- pictures, words and streams ----

void Session::PictureTaken(std::uint64_t refresh, const pc::Display& display) {
    // A replay ends where its recording ended: a run cut short there by a signal stops
    // as --frames stops it; a program that ended there and now goes on has diverged.
    if (const std::optional<std::uint64_t> last = checks_.RecordedLastRefresh();
        last && refresh > *last) {
        if (!checks_.EndsAtItsLastRefresh()) {
            // The picture the program went on to is the one that differs.
            outputs_.ScreenshotIs(display.Take());
            Diverge(checks_.WentOn(refresh));
        }
        std::fprintf(stderr, "stopped after refresh %llu, where the recording ends\n",
                     static_cast<unsigned long long>(*last));
        ending_.at_recorded_end = true;
        throw pc::ProgramEnd{0};
    }
    // A run made again writes nothing before its refresh: a seek's outputs begin
    // there, a run taken over has written them up to there already.
    const bool quiet = remake_ && (refresh < remake_->refresh ||
                                   (refresh == remake_->refresh && remake_->take_over));
    if (!quiet && outputs_.WantsPictures()) outputs_.Picture(refresh, display.Take());
    if (auto line = checks_.Picture(refresh, display)) {
        outputs_.ScreenshotIs(display.Take());
        Diverge(*line);
    }
    if (remake_) {
        if (refresh >= remake_->refresh) Arrive(refresh, display.Take());
    } else {
        newest_ = refresh;
        if (ring_) {
            KeepPicture(refresh, display.Take());
            if (travel_) FeedTravel();
        }
        if (backend_.ShowsPictures()) Show(refresh, display.Take());
    }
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
                        pacer_.BehindUs(pc_->Now(), real) > pc::refresh_period_us;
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

namespace {

std::string TitleOf(const HostView& view) {
    std::string title = view.program;
    if (view.ended) {
        title += " - ended: a key closes";
    } else {
        if (view.travelled) {
            if (view.replaying) title += " - replay";
            title += " - rewound to refresh " + std::to_string(view.refresh) + " of " +
                     std::to_string(view.newest_refresh);
        } else if (view.replaying) {
            title += " - replaying refresh " + std::to_string(view.refresh);
            if (view.replay_length != 0) title += " of " + std::to_string(view.replay_length);
        }
        if (view.taken_over) title += " - taken over";
        if (view.paused) title += " - paused";
        if (view.speed_quarters != speed_normal) title += " - " + SpeedText(view.speed_quarters);
    }
    if (view.recording) title += " - recording";
    return title;
}

}  // namespace

HostView Session::View() const {
    HostView view;
    view.refresh = shown_refresh_;
    view.message = messages_.Text();
    view.program = program_;
    view.paused = pacer_.Paused();
    view.speed_quarters = pacer_.SpeedQuarters();
    view.recording = outputs_.Recording() || clip_.Open();
    view.replaying = checks_.Replaying();
    view.replay_length = checks_.RecordedLastRefresh().value_or(0);
    view.ended = end_screen_.has_value();
    view.newest_refresh = std::max(newest_, shown_refresh_);
    // While the first picture gone back to is on its way, the newest is still shown.
    view.travelled = travel_at_.has_value() && shown_refresh_ < view.newest_refresh;
    view.rewinding = motion_ != 0;
    view.taken_over = taken_over_;
    view.title = TitleOf(view);
    return view;
}

void Session::Say(const std::string& said) {
    // A message may name a file or folder, whose name came from outside.
    const std::string message = Printable(said);
    std::fprintf(stderr, "%s: %s\n", program_.c_str(), message.c_str());
    if (!real_time_) return;
    messages_.Say(message, backend_.NowUs());
    ShowAgain();
}

void Session::StandardOutput(std::string_view bytes) {
    checks_.Output(bytes);
    if (options_.quiet) return;
    // A run made again to be taken over wrote this already.
    if (remake_ && remake_->take_over) return;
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
    if (scripted_quit_us_ && *scripted_quit_us_ >= pc_->Now()) until = *scripted_quit_us_;
    if (options_.frames && *options_.frames > pc_->PicturesTaken())
        until = std::min(until.value_or(~pc::Micros{0}), pc::PictureTimeUs(*options_.frames));
    end_screen_.emplace(pc_->PicturesTaken() + 1, until);
    // The screen's cursor blinks at the VGA's own pace, whatever the run's speed was.
    Pacer blink;
    blink.Start(pc_->Now(), backend_.NowUs());
    while (StopSignal() == 0) {
        const pc::Micros now = blink.PcTimeAt(backend_.NowUs());
        if (end_screen_->Over(now)) break;
        shown_refresh_ = end_screen_->RefreshAt(now);
        pc_->PictureAt(shown_refresh_, shown_);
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
    if (auto line = session_.checks_.FileRead(dos_name, data, session_.pc_->PicturesTaken()))
        session_.Diverge(*line);
    if (session_.CanTravel()) {
        // A run taken over reads again what the source was told of already.
        if (session_.remake_ && session_.remake_->take_over) {
            ++session_.remake_->reads;
        } else {
            session_.reads_.push_back(
                {std::string(dos_name),
                 data ? std::optional(BytesHash(*data, recording_hash)) : std::nullopt});
        }
    }
    return data;
}

std::string Session::WatchedFiles::Label() const {
    return inner != nullptr ? inner->Label() : std::string(".");
}

EndCheck Session::EndNow(int status) const {
    const bool text_left = pc_->ShowsText();
    pc::Picture screen;
    if (text_left) pc_->PictureAt(pc_->PicturesTaken() + 1, screen);
    return checks_.EndAt(pc_->Now(), pc_->PicturesTaken(), status, text_left ? &screen : nullptr);
}

void Session::Diverge(const std::string& line) {
    ending_.diverged = true;
    std::fprintf(stderr, "%s\n", Printable(line).c_str());
    throw pc::ProgramEnd{exit_replay_diverged};
}

std::string Session::RunSoFar() const {
    if (end_) return checks_.Text(*end_, false);
    // It ends as a quit at the next microsecond would end it, which is where a replay
    // of it stops.
    EndCheck end = EndNow(0);
    end.time_us = pc_->Now() + 1;
    return checks_.Text(end, true);
}

void Session::SaveRunSoFar() {
    const bool save = std::exchange(save_requested_, false);
    const bool share = std::exchange(share_requested_, false);
    const std::string text = RunSoFar();
    // A shared run's file is the backend's for a moment: a name of its own keeps the
    // saved runs' numbers as they were.
    for (const bool link : {false, true}) {
        if (!(link ? share : save)) continue;
        std::string no_name;
        const std::optional<std::string> path = FreeFileName(link ? program_ + "-link" : program_,
                                                             ".replay", no_name, outputs_.Named());
        const char* what = link ? "the run is not shared: " : "the run is not saved: ";
        if (!path) {
            Say(what + no_name);
            continue;
        }
        if (const std::optional<std::string> error = WriteWholeFile(*path, text)) {
            Say(link ? what + *error : *error);
        } else if (link) {
            backend_.Shared(*path);
        } else {
            Say("saved the run so far as " + *path);
            backend_.Saved(*path);
        }
    }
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
    // A folder where no name can be found is said now, not after the clip.
    std::string no_name;
    if (!ClipPath(no_name)) {
        Say("no recording: " + no_name);
        return;
    }
    clip_.Begin(pc_->PicturesTaken());
    Say("recording a clip from refresh " + std::to_string(clip_.First()) + " (Ctrl+F7 ends it)");
}

std::optional<std::string> Session::ClipPath(std::string& error) const {
    const VideoChoice choice = ClipChoice(options_);
    const std::string_view extension = choice.gif ? RecordExtension(RecordFormat::Gif)
                                                  : VideoExtension(PresetCodec(choice.preset));
    std::vector<std::string> reserved = outputs_.Named();
    reserved.insert(reserved.end(), clip_paths_.begin(), clip_paths_.end());
    return FreeFileName(program_, extension, error, reserved);
}

void Session::EndClip() {
    clip_end_requested_ = false;
    const std::optional<ClipRecorder::Span> span =
        clip_.End(end_ ? std::nullopt : std::optional(pc_->PicturesTaken()));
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
    std::string no_name;
    const std::optional<std::string> path = ClipPath(no_name);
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

std::optional<std::string> Session::WriteRecording(const std::string& path,
                                                   const RunLinks* links) const {
    if (!end_) return "the run has not ended";
    // A link is made of the whole text; a script is written line by line.
    if (IsLinkPath(path)) {
        std::string error;
        const auto file =
            RunFileText(path, checks_.Text(*end_, false), options_.site, links, error);
        if (!file) return error;
        return WriteWholeFile(path, *file);
    }
    OutputFile file;
    if (auto error = file.Open(path)) return error;
    checks_.Write(*end_, false, [&file](std::string_view line) { file.Write(line); });
    return file.Commit();
}

// ---- travel in the run's time ----

void Session::KeepPicture(std::uint64_t refresh, const pc::Picture& picture) {
    if (ring_filled_) {
        ring_->Add(refresh, picture);
        return;
    }
    // The oldest copy's storage takes the newest picture.
    pc::Picture slot;
    while (!recent_.empty() && recent_bytes_ + picture.pixels.size() > recent_budget_bytes) {
        recent_bytes_ -= recent_.front().second.pixels.size();
        slot = std::move(recent_.front().second);
        recent_.pop_front();
    }
    slot = picture;
    recent_bytes_ += slot.pixels.size();
    recent_.emplace_back(refresh, std::move(slot));
}

void Session::FillRing() {
    if (ring_filled_) return;
    ring_filled_ = true;
    for (const auto& [refresh, picture] : recent_) ring_->Add(refresh, picture);
    recent_ = {};
    recent_bytes_ = 0;
}

void Session::PauseForTravel() {
    if (!pacer_.Paused()) SetPaused(true);
    FillRing();
    // Travel starts from the newest picture, shown.
    const std::uint64_t newest = Newest();
    if (!travel_at_ && shown_refresh_ != newest && ring_->Holds(newest) &&
        ring_->Get(newest, shown_)) {
        shown_refresh_ = newest;
        shown_view_ = View();
        backend_.Show(shown_, shown_view_);
    }
}

void Session::GoTo(std::uint64_t refresh, int direction) {
    const std::uint64_t newest = Newest();
    refresh = std::clamp<std::uint64_t>(refresh, 1, std::max<std::uint64_t>(newest, 1));
    if (refresh >= newest) {
        // Back where the live run stands.
        if (direction > 0) motion_ = 0;
        travel_at_.reset();
        if (request_) travel_->Cancel(*std::exchange(request_, std::nullopt));
        fetched_.clear();
        if (ring_ && ring_->Holds(newest) && ring_->Get(newest, shown_)) {
            shown_refresh_ = newest;
            shown_view_ = View();
            backend_.Show(shown_, shown_view_);
        }
        return;
    }
    travel_at_ = refresh;
    if (ShowTarget()) return;
    if (!starter_ && !travel_) {
        // Only the ring's pictures: no further back than it holds.
        motion_ = 0;
        const std::uint64_t oldest = ring_->Oldest().value_or(newest);
        Say("cannot go back beyond refresh " + std::to_string(oldest));
        travel_at_ = oldest < newest ? std::optional(oldest) : std::nullopt;
        ShowTarget();
        return;
    }
    Fetch(refresh, direction);
}

bool Session::ShowTarget() {
    const std::uint64_t at = *travel_at_;
    if (shown_refresh_ == at) return true;
    if (ring_->Holds(at)) {
        if (!ring_->Get(at, shown_)) return false;
    } else if (auto it = fetched_.find(at); it != fetched_.end()) {
        shown_ = it->second;
    } else {
        return false;
    }
    shown_refresh_ = at;
    shown_view_ = View();
    backend_.Show(shown_, shown_view_);
    return true;
}

void Session::Fetch(std::uint64_t refresh, int direction) {
    if (!StartTravel()) return;
    if (request_ && request_first_ <= refresh && refresh <= request_last_) return;
    if (request_) travel_->Cancel(*request_);
    const std::uint64_t last_made = Newest() - 1;
    if (direction < 0) {
        request_first_ = refresh > travel_chunk ? refresh - travel_chunk + 1 : 1;
        request_last_ = refresh;
    } else {
        request_first_ = refresh;
        request_last_ = std::max(refresh, std::min(last_made, refresh + travel_chunk - 1));
    }
    request_ = travel_->Request(request_first_, request_last_);
}

bool Session::StartTravel() {
    if (travel_) return true;
    if (!starter_) return false;
    std::string error;
    travel_ = starter_(travel::RunOrigin{log_.settings, folder_}, error);
    if (!travel_) {
        starter_ = nullptr;
        Say("cannot go back beyond the pictures just shown: " + error);
        return false;
    }
    events_sent_ = 0;
    reads_sent_ = 0;
    FeedTravel();
    return true;
}

void Session::FeedTravel() {
    while (reads_sent_ < reads_.size()) travel_->FileRead(reads_[reads_sent_++]);
    const std::vector<pc::InputEvent>& applied = checks_.Applied();
    while (events_sent_ < applied.size()) travel_->Append(applied[events_sent_++]);
    travel_->SetWatermark(pc_->Now());
}

void Session::TravelTick() {
    if (travel_) {
        travel::Arrival a;
        while (travel_->Poll(a)) {
            if (!request_ || a.request != *request_) continue;
            switch (a.kind) {
                case travel::Arrival::Kind::Picture:
                    fetched_[a.refresh] = std::move(a.picture);
                    break;
                case travel::Arrival::Kind::Done:
                case travel::Arrival::Kind::Ended:
                    request_.reset();
                    break;
                case travel::Arrival::Kind::Error:
                    request_.reset();
                    motion_ = 0;
                    Say("cannot go back: " + a.error);
                    break;
            }
        }
    }
    if (!travel_at_ && motion_ == 0) return;
    const std::uint64_t at = travel_at_.value_or(Newest());
    std::erase_if(fetched_, [at](const auto& kept) {
        return kept.first + travel_kept < at || kept.first > at + travel_kept;
    });
    // A picture awaited has come.
    if (travel_at_ && shown_refresh_ != at) ShowTarget();
    if (motion_ == 0 || backend_.NowUs() < next_motion_us_) return;
    const int quarters = pacer_.SpeedQuarters();
    const pc::Micros period = quarters == speed_unlimited
                                  ? pc::refresh_period_us / 4
                                  : pc::refresh_period_us * speed_normal / quarters;
    next_motion_us_ = std::max(next_motion_us_ + period, backend_.NowUs() - period);
    // Each picture is shown before the next is gone to.
    if (shown_refresh_ != at) return;
    if ((motion_ < 0 && at <= 1) || (motion_ > 0 && !travel_at_)) {
        motion_ = 0;
        ShowAgain();
        return;
    }
    const std::uint64_t next = motion_ < 0 ? at - 1 : at + 1;
    GoTo(next, motion_);
    // The next second is asked for before it is needed.
    if (!travel_at_ || request_ || (!travel_ && !starter_)) return;
    const std::uint64_t ahead =
        motion_ < 0 ? (next > travel_ahead ? next - travel_ahead : 1) : next + travel_ahead;
    if (ahead >= Newest() || ring_->Holds(ahead) || fetched_.contains(ahead)) return;
    Fetch(ahead, motion_);
}

void Session::TakeOver() {
    if (remake_ || end_screen_ || end_ || retake_) return;
    if (travel_at_) {
        motion_ = 0;
        if (request_) travel_->Cancel(*std::exchange(request_, std::nullopt));
        Say("taking over at refresh " + std::to_string(*travel_at_));
        // Made again up to there, on a PC of its own, here or by the backend.
        if (!backend_.TakeOverFrom(*travel_at_, RunSoFar())) retake_ = *travel_at_;
        return;
    }
    if (checks_.Replaying()) {
        TakeOverReplay();
        return;
    }
    if (pacer_.Paused()) SetPaused(false);
}

void Session::TakeOverReplay() {
    // What the recording held after this moment never happens.
    pc_->DropInput();
    script_ = {};
    script_earliest_ = {};
    script_posted_ = 0;
    scripted_quit_us_.reset();
    checks_.StopReplaying();
    taken_over_ = true;
    if (pacer_.Paused()) {
        SetPaused(false);
        keep_held_ = true;
    }
    BringInputInLine();
    Say("took the replay over at refresh " + std::to_string(shown_refresh_) +
        ": the run is yours from here");
}

void Session::BringInputInLine() {
    std::map<std::pair<std::uint8_t, bool>, bool> keys;
    unsigned buttons = 0;
    for (const pc::InputEvent& e : checks_.Applied()) {
        if (e.kind == pc::InputKind::KeyDown || e.kind == pc::InputKind::KeyUp)
            keys[{e.scancode, e.extended}] = e.kind == pc::InputKind::KeyDown;
        if (e.kind == pc::InputKind::MouseButton) {
            const unsigned bit = 1u << static_cast<unsigned>(e.button);
            buttons = e.pressed ? buttons | bit : buttons & ~bit;
        }
    }
    for (const auto& [key, down] : keys) {
        if (!down) continue;
        Post({.time_us = Stamp(),
              .kind = pc::InputKind::KeyUp,
              .scancode = key.first,
              .extended = key.second});
    }
    for (pc::MouseButtonId b :
         {pc::MouseButtonId::Left, pc::MouseButtonId::Right, pc::MouseButtonId::Middle})
        if ((buttons & (1u << static_cast<unsigned>(b))) != 0)
            Post({.time_us = Stamp(), .kind = pc::InputKind::MouseButton, .button = b});
    Input().TakenOver();
}

void Session::Arrive(std::uint64_t refresh, const pc::Picture& picture) {
    const Remake made = *std::exchange(remake_, std::nullopt);
    newest_ = refresh;
    if (real_time_) {
        last_pump_us_ = backend_.NowUs();
        pacer_.Start(pc_->Now(), last_pump_us_);
    }
    if (ring_ && !ring_filled_) {
        KeepPicture(refresh, picture);
    } else if (ring_ && !ring_->Holds(refresh)) {
        ring_->DropAfter(refresh);
        ring_->Add(refresh, picture);
    }
    shown_ = picture;
    shown_refresh_ = refresh;
    travel_at_.reset();
    if (made.take_over) {
        reads_.resize(std::min(reads_.size(), made.reads));
        reads_sent_ = std::min(reads_sent_, reads_.size());
        events_sent_ = checks_.Applied().size();
        if (travel_) travel_->TakeOver(refresh, pc_->Now(), events_sent_, reads_.size());
        taken_over_ = true;
        SetPaused(false);
        BringInputInLine();
        Say("took over at refresh " + std::to_string(refresh) + ": the run goes on from here");
    } else if (real_time_) {
        SetPaused(true);
        Say("at refresh " + std::to_string(refresh) +
            ", paused (Space steps, Left steps back, Pause goes on)");
    }
    if (backend_.ShowsPictures()) {
        shown_view_ = View();
        backend_.Show(shown_, shown_view_);
    }
}

}  // namespace host
