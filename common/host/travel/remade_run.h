// A run made again: a fresh PC powered on with a run's settings, the program's folder
// checked against the files that run read, the input that run's PC applied posted at
// the times it was applied (as a replay does: no hold), and the program run headless.
// Its pictures are that run's, exactly, because a run is decided by its program, its
// settings, its files and its input.
//
// The input may still be growing: the run never lets its clock pass the watermark,
// the PC time up to which every event is known, and asks its control for more when it
// gets there. The control is called at every refresh and may look at the picture,
// park the run there (by not returning until told to go on), or stop it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/host/input_script.h"
#include "common/host/recording.h"
#include "common/host/run_hash.h"
#include "common/host/travel/travel_source.h"
#include "common/pc/pc.h"

namespace host::travel {

using ProgramEntry = void (*)();


class RemadeRun;

class RunControl {
public:
    virtual ~RunControl() = default;
    // The display takes the picture of `refresh`; `run.Picture()` makes it.
    virtual void AtRefresh(RemadeRun& run, std::uint64_t refresh) = 0;
    // The clock has reached the watermark and the run needs the input up to `t` to go
    // on: append it and raise the watermark, or stop the run.
    virtual void NeedInput(RemadeRun& run, pc::Micros t) = 0;
};

struct RemadeEnd {
    enum class Kind : std::uint8_t { Ended, Stopped, Failed };
    Kind kind = Kind::Stopped;
    int status = 0;               // the program's exit status, when it ended
    std::uint64_t refreshes = 0;  // the pictures taken
    std::string error;            // why it failed
    // The text a program that ended left on its screen, as the display shows it at
    // the next refresh (which is where a straight run's last picture is).
    std::optional<pc::Picture> end_screen;
};

class RemadeRun final : public pc::HostLink {
public:
    RemadeRun(RunOrigin origin, ProgramEntry program, RunControl& control);

    // The files the first run read, in the order it read them; one may be read more
    // than once. A file the program reads must have been read by the first run too,
    // and reported before the watermark passes the moment it was read.
    void FileRead(const FileCheck& file);
    // The first run's applied input, in the order applied; never at or before the
    // watermark already given.
    void Append(const pc::InputEvent& event);
    // Every event at a time up to `t` has been appended.
    void SetWatermark(pc::Micros t);
    // The first run was taken over: only its first `events` events and `reads` file
    // reads stand, known up to `known_us`, and other input follows. False, and nothing
    // changed, where the run has passed `known_us` or been given a later event.
    bool Retract(std::size_t events, std::size_t reads, pc::Micros known_us);
    std::size_t ReadsReported() const { return read_names_.size(); }
    std::optional<pc::Micros> Watermark() const;
    std::uint64_t EventsAppended() const { return events_.size(); }
    // Every event appended, in order.
    const std::deque<pc::InputEvent>& Events() const { return events_; }
    // Another control drives the run from here on (a forked copy's).
    void SetControl(RunControl& control) { control_ = &control; }

    // Powers on a fresh PC and runs the program until it ends, is stopped or fails.
    // The thread must not have run a program before: the programs' state is per thread
    // and starts at its initial values only once.
    RemadeEnd Run();

    // From a control's calls.
    [[noreturn]] void Stop();
    [[noreturn]] void Fail(const std::string& why);
    // The picture of the refresh being taken, inside AtRefresh.
    const pc::Picture& Picture() const;
    std::uint64_t Refresh() const { return refresh_; }
    pc::Micros Now() const;
    const RunOrigin& Origin() const { return origin_; }

    // pc::HostLink
    pc::Micros SleepUntil(pc::Micros t) override;
    void PictureTaken(std::uint64_t refresh, const pc::Display& display) override;

private:
    class Files final : public pc::FileSource {
    public:
        explicit Files(RemadeRun& run) : run_(run) {}
        std::optional<std::vector<std::uint8_t>> Load(std::string_view dos_name) override;
        std::string Label() const override { return run_.origin_.folder; }

    private:
        RemadeRun& run_;
    };
    // Posts the events up to t; the time of the first, if any.
    std::optional<pc::Micros> PostUpTo(pc::Micros t);
    struct Stopped {};
    struct Failed {
        std::string why;
    };
    struct FileState {
        std::vector<std::optional<std::uint64_t>> hashes;  // as the first run read it
        std::size_t reads = 0;                             // by this run
        // The content last read and checked, with its hash.
        std::optional<std::uint64_t> cached_hash;
        std::vector<std::uint8_t> cached;
    };

    RunOrigin origin_;
    ProgramEntry program_;
    RunControl* control_;
    pc::Pc* pc_ = nullptr;
    Files files_{*this};
    std::map<std::string, FileState, std::less<>> file_states_;
    // The name of each read reported, in order.
    std::vector<std::string> read_names_;
    // Appended only, so that the copies a fork makes share the blocks of it that are
    // filled; the PC gets each event only as its clock comes near it.
    std::deque<pc::InputEvent> events_;
    std::size_t posted_ = 0;
    // Why the run cannot be made, found before it was powered on.
    std::optional<std::string> failure_;
    pc::Micros last_event_us_ = 0;
    // One past the watermark: the clock may reach any time before it.
    pc::Micros known_until_ = 0;
    std::uint64_t refresh_ = 0;
    const pc::Display* display_ = nullptr;
};

// A whole run as a recording of it holds it.
struct RecordedRun {
    RunOrigin origin;
    std::vector<FileCheck> files;
    std::vector<pc::InputEvent> events;
    // Where the recording ended, when it says.
    std::optional<pc::Micros> end_us;
};

// The run a recording (with its settings, files and input) describes; `folder` is
// where its files are.
RecordedRun FromRecording(const Script& recording, const std::string& program,
                          const std::string& folder);

using PictureSink = std::function<void(std::uint64_t refresh, const pc::Picture& picture)>;

// Makes refreshes first..last of a run whose input is all known again, on a thread of
// its own, and hands each picture to `sink`.
RemadeEnd RemakeRange(const RecordedRun& run, ProgramEntry program, std::uint64_t first,
                      std::uint64_t last, const PictureSink& sink);

}  // namespace host::travel
