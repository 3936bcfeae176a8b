// One run of a program on the host core: the PC's host link for every backend. It
// paces the PC's clock on the backend's real clock (when it has one), pauses, steps
// and speeds it, gives the backend's events their PC time and feeds them to the PC,
// feeds the refreshes' pictures to the outputs and the backend, stops the run after
// --frames, records and checks the run, shows a text end screen until a key, and
// writes the program's standard streams.
//
// An event from the platform gets the PC time of the moment it arrived, the PC time
// that real time stands for on the pacing line; never past the end of the wait the PC
// is in, and always after every moment the PC has already reached. So a run is fixed
// by its options and its input events with their times, whatever the host's speed,
// and the same events at the same times give the same run headless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host/backend.h"
#include "common/host/input_feed.h"
#include "common/host/input_script.h"
#include "common/host/options.h"
#include "common/host/outputs.h"
#include "common/host/pacer.h"
#include "common/host/recording.h"
#include "common/host/replay.h"
#include "common/host/run_hash.h"
#include "common/pc/pc.h"

namespace host {

using ProgramEntry = void (*)();

// Events are read at least this often while a program computes.
inline constexpr pc::Micros pump_interval_us = 4000;
// While the clock catches up, or runs as fast as it can, a picture is still shown
// this often.
inline constexpr pc::Micros behind_show_interval_us = 50000;
inline constexpr pc::Micros unlimited_show_interval_us = 16000;
// How long a message stays over the picture.
inline constexpr pc::Micros message_us = 2'000'000;
// A close the PC has not acted on by then ends the run from the host.
inline constexpr pc::Micros close_grace_us = 100'000;

// What a run records and checks.
struct RunLog {
    // What shapes the run, for its recording.
    RunSettings settings;
    // Whether the run keeps the checks a recording needs: with --record-input, and in
    // a backend that can save the run so far.
    bool record = false;
    // The script, when it is a replay whose checks the run must pass.
    const Script* replay = nullptr;
};

class Session final : public pc::HostLink, public HostEvents {
public:
    Session(const Options& options, pc::Pc& pc, Backend& backend, Outputs& outputs,
            const RunLog& log = {});

    // The folder the program's files come from; each file read is hashed, for the
    // recording and against the replay.
    void AttachFiles(pc::FileSource& files);
    // A script's events; a replay's go to the PC as they are, others through the hold
    // of presses as a user's do.
    void AddScript(const std::vector<pc::InputEvent>& events);
    // The speed of the PC's clock on a real one, in quarters (speed_unlimited: as fast
    // as it computes).
    void SetSpeed(int quarters);
    // Runs the program on the PC until it ends; its exit status.
    int Run(ProgramEntry program);
    // The run as a script that replays it, once it has ended; an error message if
    // the file cannot be written.
    std::optional<std::string> WriteRecording(const std::string& path) const;

    // pc::HostLink
    void Call(const pc::Pc& pc) override;
    pc::Micros SleepUntil(pc::Micros t) override;
    void PictureTaken(std::uint64_t refresh, const pc::Display& display) override;
    void InputApplied(const pc::InputEvent& event) override;
    void Polled(pc::PollSource source) override;
    void StandardOutput(std::string_view bytes) override;
    void StandardError(std::string_view bytes) override;

    // HostEvents
    void Input(pc::InputEvent event) override;
    void Action(HostAction action) override;
    void Say(const std::string& message) override;
    void Close() override;

    // Every input event the PC applied so far, each at the PC time it was applied:
    // with the options, all that a run depends on.
    const std::vector<pc::InputEvent>& Applied() const { return record_.Events(); }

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

    void Pump();
    pc::Micros Stamp();
    void Show(std::uint64_t refresh, const pc::Picture& picture);
    void ShowAgain();
    HostView View();
    void Pause();
    // The state of the run now, as its recording's last line says it.
    EndCheck EndNow(int status) const;
    bool EndScreenShown() const;
    std::uint64_t EndPictureHash() const;
    void ShowEndScreen();
    [[noreturn]] void Diverge(const std::string& line);
    void SaveRunSoFar();

    const Options& options_;
    pc::Pc& pc_;
    Backend& backend_;
    Outputs& outputs_;
    Pacer pacer_;
    InputFeed feed_;
    const bool real_time_;
    const bool to_terminal_;
    int terminal_column_ = 0;
    pc::Micros last_pump_us_ = 0;
    pc::Micros last_show_us_ = 0;
    // The wait the PC is in, if any.
    std::optional<pc::Micros> sleep_target_;

    RunLog log_;
    RunRecord record_;
    std::optional<ReplayCheck> replay_;
    RunHash output_hash_{HashOfFormat(recording_format)};
    // The latest refresh's picture, for the recording's last check.
    pc::Picture latest_;
    // The picture the backend shows, to show again with a new view.
    pc::Picture shown_;
    std::uint64_t shown_refresh_ = 0;
    HostView shown_view_;
    std::string message_;
    pc::Micros message_until_us_ = 0;
    WatchedFiles files_{*this};
    std::optional<EndCheck> end_;

    bool paused_ = false;
    std::optional<std::uint64_t> step_to_refresh_;
    bool closed_ = false;
    pc::Micros closed_at_us_ = 0;
    bool quit_applied_ = false;
    bool stopped_by_frames_ = false;
    bool diverged_ = false;
    bool save_requested_ = false;
    bool end_screen_ = false;
    bool end_screen_done_ = false;
    // The first quit of the script, which ends an end screen too.
    std::optional<pc::Micros> scripted_quit_us_;
};

}  // namespace host
