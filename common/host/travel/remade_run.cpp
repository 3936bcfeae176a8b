// A run made again from power-on, on the same PC calls as the run it remakes: the
// input goes straight to the PC at the times it was applied, so every moment the clock
// reaches (an event, a timer tick, a picture) comes in the same order as before.
#include "common/host/travel/remade_run.h"

#include <algorithm>
#include <limits>
#include <thread>

#include "common/host/host_folder.h"
#include "common/host/run_hash.h"

namespace host::travel {

RemadeRun::RemadeRun(RunOrigin origin, ProgramEntry program, RunControl& control)
    : origin_(std::move(origin)), program_(program), control_(&control) {}

void RemadeRun::FileRead(const FileCheck& file) {
    auto it = file_states_.find(file.name);
    if (it == file_states_.end()) it = file_states_.emplace(file.name, FileState{}).first;
    it->second.hashes.push_back(file.hash);
    read_names_.push_back(file.name);
}

bool RemadeRun::Retract(std::size_t events, std::size_t reads, pc::Micros known_us) {
    // What the PC has been given, or the clock has passed, cannot be taken back.
    if (events < posted_ || (pc_ != nullptr && pc_->Now() > known_us)) return false;
    if (events < events_.size())
        events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(events), events_.end());
    last_event_us_ = events_.empty() ? 0 : events_.back().time_us;
    while (read_names_.size() > reads) {
        FileState& state = file_states_.find(read_names_.back())->second;
        state.hashes.pop_back();
        if (state.hashes.empty()) file_states_.erase(read_names_.back());
        read_names_.pop_back();
    }
    known_until_ = std::min(known_until_, known_us + 1);
    return true;
}

void RemadeRun::Append(const pc::InputEvent& event) {
    // An event at or before the watermark, or out of order, would have to be applied
    // at a moment the clock may already have passed: the run could not be the same.
    if (event.time_us < known_until_ || event.time_us < last_event_us_) {
        const std::string why =
            "the input came out of order (an event at " + std::to_string(event.time_us) + " us)";
        if (pc_ != nullptr) Fail(why);
        if (!failure_) failure_ = why;
        return;
    }
    last_event_us_ = event.time_us;
    events_.push_back(event);
}

std::optional<pc::Micros> RemadeRun::PostUpTo(pc::Micros t) {
    std::optional<pc::Micros> earliest;
    for (; posted_ < events_.size() && events_[posted_].time_us <= t; ++posted_) {
        if (!earliest) earliest = events_[posted_].time_us;
        pc_->Post(events_[posted_]);
    }
    return earliest;
}

void RemadeRun::SetWatermark(pc::Micros t) {
    if (t == std::numeric_limits<pc::Micros>::max()) {
        known_until_ = t;
        return;
    }
    known_until_ = std::max(known_until_, t + 1);
}

std::optional<pc::Micros> RemadeRun::Watermark() const {
    if (known_until_ == 0) return std::nullopt;
    return known_until_ == std::numeric_limits<pc::Micros>::max() ? known_until_ : known_until_ - 1;
}

RemadeEnd RemadeRun::Run() {
    pc::PcConfig config;
    config.time_of_day_cs = origin_.settings.time_of_day_cs;
    config.disk_time = origin_.settings.disk_time;
    config.heap_bytes = origin_.settings.heap;
    config.dos_memory_bytes = origin_.settings.dos_memory;
    pc::Pc machine(config);
    pc_ = &machine;
    struct Detach {
        RemadeRun& run;
        ~Detach() {
            run.pc_->Attach(nullptr);
            run.pc_ = nullptr;
            run.display_ = nullptr;
        }
    } detach{*this};
    machine.Attach(this);
    machine.AttachFiles(&files_);
    posted_ = 0;

    RemadeEnd end;
    if (failure_) {
        end.kind = RemadeEnd::Kind::Failed;
        end.error = *failure_;
        return end;
    }
    try {
        PostUpTo(0);
        program_();
        end.kind = RemadeEnd::Kind::Ended;
    } catch (const pc::ProgramEnd& e) {
        end.kind = RemadeEnd::Kind::Ended;
        end.status = e.status;
    } catch (const Stopped&) {
        end.kind = RemadeEnd::Kind::Stopped;
    } catch (const Failed& f) {
        end.kind = RemadeEnd::Kind::Failed;
        end.error = f.why;
    }
    end.refreshes = machine.PicturesTaken();
    if (end.kind == RemadeEnd::Kind::Ended && machine.vga.mode == pc::VideoMode::Text80x25 &&
        !machine.vga.text.Blank()) {
        end.end_screen.emplace();
        pc::MakePicture(machine.vga, end.refreshes + 1, *end.end_screen);
    }
    return end;
}

void RemadeRun::Stop() {
    throw Stopped{};
}

void RemadeRun::Fail(const std::string& why) {
    throw Failed{why};
}

const pc::Picture& RemadeRun::Picture() const {
    return display_->Take();
}

pc::Micros RemadeRun::Now() const {
    return pc_ != nullptr ? pc_->Now() : 0;
}

// The clock may run on to t only when every event up to t is known; the events up to
// t go to the PC now, and the first of them ends the wait at its time, as it would
// have ended the same wait of the first run, in whose PC it was waiting all along.
pc::Micros RemadeRun::SleepUntil(pc::Micros t) {
    pc::Micros limit = t;
    for (;;) {
        if (std::optional<pc::Micros> posted = PostUpTo(limit)) limit = std::min(limit, *posted);
        if (known_until_ > limit) break;
        control_->NeedInput(*this, limit);
    }
    return std::max(limit, pc_->Now());
}

void RemadeRun::PictureTaken(std::uint64_t refresh, const pc::Display& display) {
    refresh_ = refresh;
    display_ = &display;
    control_->AtRefresh(*this, refresh);
}

// Each read is checked against the first run's read of the same turn (its last, when
// this run reads a file more often); what was checked once is kept, so the folder may
// change later without changing this run.
std::optional<std::vector<std::uint8_t>> RemadeRun::Files::Load(std::string_view dos_name) {
    // The first run may have read the file at the very moment the watermark stands at,
    // and said so after it: the read is known once the watermark has moved past it.
    const pc::Micros now = run_.pc_->Now();
    auto it = run_.file_states_.find(dos_name);
    auto reported = [&] {
        it = run_.file_states_.find(dos_name);
        return it != run_.file_states_.end() && it->second.reads < it->second.hashes.size();
    };
    while (!reported() && run_.known_until_ <= now + 1) run_.control_->NeedInput(run_, now + 1);
    if (it == run_.file_states_.end())
        run_.Fail("the program read " + std::string(dos_name) + ", which the run did not read");
    FileState& state = it->second;
    const std::optional<std::uint64_t> expected =
        state.hashes[std::min(state.reads, state.hashes.size() - 1)];
    ++state.reads;
    if (!expected) {
        // The first run found no such file; nor may this one.
        HostFolder folder(run_.origin_.folder);
        if (folder.Load(dos_name))
            run_.Fail("the file " + std::string(dos_name) +
                      " was missing when the run read it, and is there now");
        return std::nullopt;
    }
    if (state.cached_hash != expected) {
        HostFolder folder(run_.origin_.folder);
        auto data = folder.Load(dos_name);
        if (!data) run_.Fail("the file " + std::string(dos_name) + " is missing now");
        if (BytesHash(*data, run_.origin_.file_hash) != *expected)
            run_.Fail("the file " + std::string(dos_name) + " has changed since the run read it");
        state.cached = std::move(*data);
        state.cached_hash = expected;
    }
    return state.cached;
}

RecordedRun FromRecording(const Script& recording, const std::string& program,
                          const std::string& folder) {
    RecordedRun run;
    run.origin.settings.program = program;
    const ScriptSettings& s = recording.settings;
    const pc::PcConfig defaults;
    run.origin.settings.time_of_day_cs = s.time_of_day_cs.value_or(defaults.time_of_day_cs);
    run.origin.settings.disk_time = s.disk_time.value_or(defaults.disk_time);
    run.origin.settings.heap = s.heap.value_or(defaults.heap_bytes);
    run.origin.settings.dos_memory = s.dos_memory.value_or(defaults.dos_memory_bytes);
    run.origin.folder = folder;
    run.origin.file_hash = recording.hash.value_or(unnamed_hash);
    run.files = recording.files;
    run.events = recording.events;
    if (recording.end) run.end_us = recording.end->time_us;
    return run;
}

namespace {

class RangeControl final : public RunControl {
public:
    RangeControl(std::uint64_t first, std::uint64_t last, const PictureSink& sink)
        : first_(first), last_(last), sink_(sink) {}
    void AtRefresh(RemadeRun& run, std::uint64_t refresh) override {
        if (refresh >= first_ && refresh <= last_) sink_(refresh, run.Picture());
        if (refresh >= last_) run.Stop();
    }
    void NeedInput(RemadeRun& run, pc::Micros) override { run.Stop(); }

private:
    std::uint64_t first_, last_;
    const PictureSink& sink_;
};

}  // namespace

RemadeEnd RemakeRange(const RecordedRun& recorded, ProgramEntry program, std::uint64_t first,
                      std::uint64_t last, const PictureSink& sink) {
    RemadeEnd end;
    std::thread thread([&] {
        RangeControl control(first, last, sink);
        RemadeRun run(recorded.origin, program, control);
        for (const FileCheck& f : recorded.files) run.FileRead(f);
        for (const pc::InputEvent& e : recorded.events) run.Append(e);
        run.SetWatermark(std::numeric_limits<pc::Micros>::max());
        end = run.Run();
    });
    thread.join();
    if (end.end_screen && end.refreshes + 1 >= first && end.refreshes + 1 <= last)
        sink(end.refreshes + 1, *end.end_screen);
    return end;
}

}  // namespace host::travel
