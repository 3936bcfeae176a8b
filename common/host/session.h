// One run of a program on the host core: the PC's host link for every backend. It ties
// the run's parts together:
// - the pacing of the PC's clock on the backend's real clock, with pause, step and
//   speed (Pacer);
// - the user's input: what the backend reports becomes hotkeys, the PC's input, the
//   mouse's rule and the end screen's (UserInput), and the PC's input is held for
//   the PC as presses must be (PressHold);
// - the run's checks: its recording, a replay's checks, the files' hashes (RunChecks);
// - the end screen (EndScreen), the messages (Messages) and the terminal's text
//   (TerminalText);
// - the outputs (Outputs) and what the backend shows.
//
// An event from the platform gets the PC time of the moment it arrived, the PC time
// that real time stands for on the pacing line; never past the end of the wait the PC
// is in, and always after every moment the PC has already reached. So a run is fixed
// by its options and its input events with their times, whatever the host's speed,
// and the same events at the same times give the same run headless. What the PC
// applied is the run's input log: posted as it stands to a fresh PC (as a replay does),
// it makes the same run.
//
// Travel in the run's time, in a backend with a real clock that shows pictures: while
// paused, the run steps back and forth through the refreshes it has shown, rewinds
// and goes forward while a key is held, and goes to power-on's first refresh or back
// to the newest. The pictures come from a ring of those just shown, and from further
// back from a TravelSource, started when first needed, that makes them again from
// the run's input. The live PC stays where it was meanwhile. Taking over at a refresh
// N it went back to powers on a fresh PC on a thread of its own and runs the program
// on the input up to N's picture as fast as it computes, then goes on live from there
// (the PC brought in line with what the user holds); a replay is taken over where it
// is, its input after that dropped. Either way the run's log is the run as it now
// stands. A seek (SeekTo) runs the same way to its refresh, then pauses there.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/backend.h"
#include "common/host/clips.h"
#include "common/host/end_screen.h"
#include "common/host/messages.h"
#include "common/host/options.h"
#include "common/host/outputs.h"
#include "common/host/pacer.h"
#include "common/host/press_hold.h"
#include "common/host/run_checks.h"
#include "common/host/terminal_text.h"
#include "common/host/travel/picture_ring.h"
#include "common/host/travel/travel_source.h"
#include "common/host/user_input.h"
#include "common/pc/pc.h"

namespace host {

struct RunLinks;

using ProgramEntry = void (*)();

// Events are read at least this often while a program computes.
inline constexpr pc::Micros pump_interval_us = 4000;
// While the clock catches up, or runs as fast as it can, a picture is still shown
// this often.
inline constexpr pc::Micros behind_show_interval_us = 50000;
inline constexpr pc::Micros unlimited_show_interval_us = 16000;
// A close the PC has not acted on by then ends the run from the host.
inline constexpr pc::Micros close_grace_us = 100'000;

class Session final : public pc::HostLink, public UserEvents, private InputTarget {
public:
    Session(const Options& options, pc::Pc& pc, Backend& backend, Outputs& outputs,
            const RunLog& log = {});

    // The folder the program's files come from; each file read is hashed, for the
    // recording and against the replay.
    void AttachFiles(pc::FileSource& files);
    // What makes the videos of the user's clips (Ctrl+F7); without one there are none.
    void AttachClips(ClipMaker* clips) { clip_maker_ = clips; }
    // A script's events; a replay's go to the PC as they are, others through the hold
    // of presses as a user's do. They are kept as they come and handed to the PC as
    // its clock comes near them, so that a long script is held once, compactly.
    void AddScript(std::vector<pc::InputEvent> events);
    // The speed of the PC's clock on a real one, in quarters (speed_unlimited: as fast
    // as it computes).
    void SetSpeed(int quarters);
    // Lets the run go back in time (where the backend has a real clock and shows
    // pictures): `starter` starts the source of the pictures the ring no longer holds
    // (null: only the ring's), a re-made run's PC is powered on with `config`, and
    // its program reads `folder`.
    // `ring_bytes` is what the ring of pictures just shown may hold.
    void AllowTravel(travel::TravelStarter starter, const pc::PcConfig& config,
                     const std::string& folder,
                     std::size_t ring_bytes = travel::default_ring_bytes);
    // Before Run: the run goes as fast as it computes, showing nothing and writing no
    // outputs, to refresh `refresh`; it is shown from there and, with a real clock,
    // paused there. A replay seeks its recording; a key then takes it over there.
    void SeekTo(std::uint64_t refresh);
    // Runs the program on the PC until it ends (on the PCs of the runs taken over,
    // each on a thread of its own); its exit status.
    int Run(ProgramEntry program);
    // The run as a script that replays it, once it has ended (as a link, with
    // `links`, to a FILE.link); an error message if the file cannot be written.
    std::optional<std::string> WriteRecording(const std::string& path,
                                              const RunLinks* links = nullptr) const;

    // pc::HostLink
    void Call(const pc::Pc& pc) override;
    pc::Micros SleepUntil(pc::Micros t) override;
    void PictureTaken(std::uint64_t refresh, const pc::Display& display) override;
    void InputApplied(const pc::InputEvent& event) override;
    void StandardOutput(std::string_view bytes) override;
    void StandardError(std::string_view bytes) override;

    // UserEvents
    void Key(KeyUsage key, KeyAction action) override;
    void Button(pc::MouseButtonId button, bool down) override;
    void PointerAt(std::optional<PicturePoint> at) override;
    void PointerMotion(int dx, int dy) override;
    void Focus(bool focused) override;
    void CaptureEnded() override;
    void Action(HostAction action) override;
    void Close() override;
    void Seek(std::uint64_t refresh) override;

    // Every input event the PC applied so far, each at the PC time it was applied:
    // with the options, all that a run depends on. Kept in a run that records.
    const std::vector<pc::InputEvent>& Applied() const { return checks_.Applied(); }

private:
    class WatchedFiles final : public pc::FileSource {
    public:
        explicit WatchedFiles(Session& session) : session_(session) {}
        std::optional<std::vector<std::uint8_t>> Load(std::string_view dos_name) override;
        std::string Label() const override;
        pc::FileSource* inner = nullptr;

    private:
        Session& session_;
    };

    // InputTarget
    void ToPc(const pc::InputEvent& event) override;
    void Act(HostAction action) override;
    void Say(const std::string& message) override;
    void EndScreenDone() override;
    void SetMouseCapture(bool captured) override { backend_.SetMouseCapture(captured); }
    void ShowCursor(bool shown) override { backend_.ShowCursor(shown); }

    // The user's input, told the run's state now.
    UserInput& Input();
    void Post(const pc::InputEvent& event);
    void Pump();
    // Hands the script's events up to PC time `t` to the PC; the earliest of those
    // it handed, if any.
    std::optional<pc::Micros> PostScriptUpTo(pc::Micros t);
    [[noreturn]] void StopBySignal(int signal);
    pc::Micros Stamp();
    void Show(std::uint64_t refresh, const pc::Picture& picture);
    void ShowAgain();
    HostView View() const;
    void Pause();
    void SetPaused(bool paused);
    EndCheck EndNow(int status) const;
    void ShowEndScreen();
    // One run of the program on pc_, to its end or to a take-over.
    int Play(ProgramEntry program);
    // Makes the run again up to the refresh it is taken over at, on a fresh PC.
    int Retake(ProgramEntry program);

    // ---- travel ----
    bool CanTravel() const { return ring_.has_value(); }
    // The picture of the live run's refresh, into the ring or the last ones copied.
    void KeepPicture(std::uint64_t refresh, const pc::Picture& picture);
    // The pictures copied so far into the ring, which takes every one from then on.
    void FillRing();
    std::uint64_t Newest() const { return newest_; }
    // Pauses a run that goes on, for travel.
    void PauseForTravel();
    // To refresh `refresh` (clamped to the run), shown as soon as its picture is here.
    void GoTo(std::uint64_t refresh, int direction);
    // Shows the target's picture if it is here; true when it is.
    bool ShowTarget();
    // Asks the source for the pictures around `refresh`, going in `direction`.
    void Fetch(std::uint64_t refresh, int direction);
    // Takes what the source has sent; on, while held, to the next refresh.
    void TravelTick();
    bool StartTravel();
    // The input and files since last sent, and the watermark.
    void FeedTravel();
    void TakeOver();
    void TakeOverReplay();
    // The PC releases what it holds and takes what the user holds.
    void BringInputInLine();
    // A re-made run reached its refresh.
    void Arrive(std::uint64_t refresh, const pc::Picture& picture);
    [[noreturn]] void Diverge(const std::string& line);
    // The run since power-on as a replay's text: to its end once it has ended, else
    // to a quit at the next microsecond.
    std::string RunSoFar() const;
    // The run as it stands, saved or shared as asked.
    void SaveRunSoFar();
    void ToggleClip();
    void EndClip();
    // The name the next clip's video takes; nothing, with `error` set, where none is free.
    std::optional<std::string> ClipPath(std::string& error) const;

    const Options& options_;
    pc::Pc* pc_;
    Backend& backend_;
    Outputs& outputs_;
    const std::string program_;
    const bool real_time_;
    const bool to_terminal_;

    Pacer pacer_;
    UserInput input_;
    PressHold hold_;
    RunChecks checks_;
    Messages messages_;
    TerminalText terminal_;
    std::optional<EndScreen> end_screen_;
    WatchedFiles files_{*this};

    pc::Micros last_pump_us_ = 0;
    pc::Micros last_show_us_ = 0;
    // The wait the PC is in, if any, and the earliest input posted since it began.
    std::optional<pc::Micros> sleep_target_;
    std::optional<pc::Micros> posted_;
    // The PC time of the last move of the program's pointer sent, until it is applied.
    std::optional<pc::Micros> move_pending_;
    // The picture the backend shows, to show again with a new view.
    pc::Picture shown_;
    std::uint64_t shown_refresh_ = 0;
    HostView shown_view_;
    std::optional<EndCheck> end_;
    // The first quit of the script, which ends an end screen too.
    std::optional<pc::Micros> scripted_quit_us_;
    // The script's events as the PC is to apply them, in the order they were made,
    // and how many of them the PC has; for each block of them, the earliest time in
    // it and after it, so that the PC is handed every event before its time comes.
    std::vector<pc::InputEvent> script_;
    std::size_t script_posted_ = 0;
    std::vector<pc::Micros> script_earliest_;

    // How the run ends, when not by the program alone.
    struct Ending {
        bool closed = false;  // the window or page was closed, at `closed_at_us`
        pc::Micros closed_at_us = 0;
        bool quit_applied = false;       // a quit (the script's, or the close's) reached the PC
        bool stopped_by_frames = false;  // --frames
        bool diverged = false;           // a replay's check did not match
        bool signalled = false;          // a signal asked the run to stop
        bool at_recorded_end = false;    // a replay reached the end of a recording cut short
        // Whether the program ended the run itself.
        bool ByTheProgram() const {
            return !closed && !quit_applied && !stopped_by_frames && !diverged && !signalled &&
                   !at_recorded_end;
        }
    } ending_;
    bool save_requested_ = false;
    ClipMaker* clip_maker_ = nullptr;
    ClipRecorder clip_;
    bool clip_end_requested_ = false;
    // The videos of this run's clips, named before they are written.
    std::vector<std::string> clip_paths_;
    bool share_requested_ = false;

    // What the run's log and a re-made PC start from.
    RunLog log_;
    pc::PcConfig config_;
    std::string folder_;
    travel::TravelStarter starter_ = nullptr;
    std::unique_ptr<travel::TravelSource> travel_;
    std::optional<travel::PictureRing> ring_;
    // Until travel is first used, the last pictures are only copied (packing each into
    // the ring would cost a run that never goes back a tenth of its CPU in the window),
    // and go into the ring then.
    std::deque<std::pair<std::uint64_t, pc::Picture>> recent_;
    std::size_t recent_bytes_ = 0;
    bool ring_filled_ = false;
    // Each file read, in order, for the source, and how much of the input and of
    // them it has.
    std::vector<FileCheck> reads_;
    std::size_t events_sent_ = 0;
    std::size_t reads_sent_ = 0;
    // The live run's newest picture.
    std::uint64_t newest_ = 0;
    // The refresh gone back to, while its picture or the newest's is not shown live.
    std::optional<std::uint64_t> travel_at_;
    // -1 rewinding, 1 going forward while held, and when the next step is due.
    int motion_ = 0;
    pc::Micros next_motion_us_ = 0;
    // Pictures the source sent, and its open request.
    std::map<std::uint64_t, pc::Picture> fetched_;
    std::optional<std::uint32_t> request_;
    std::uint64_t request_first_ = 0;
    std::uint64_t request_last_ = 0;
    // A run going to a refresh without showing it: a seek, or a run taken over.
    struct Remake {
        std::uint64_t refresh = 0;
        bool take_over = false;
        std::size_t reads = 0;  // the files it has read again
    };
    std::optional<Remake> remake_;
    // The refresh a take-over asked for, until the run there is made.
    std::optional<std::uint64_t> retake_;
    bool taken_over_ = false;
    // A pause ended by a take-over leaves pressed what the take-over pressed.
    bool keep_held_ = false;
};

}  // namespace host
