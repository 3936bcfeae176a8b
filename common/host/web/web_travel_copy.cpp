// A travel worker of the page: one copy of a live run, made again from power-on in a
// worker of its own (the program's module, started by the live run's worker when
// travel is first used). It runs only when asked to: it takes the run's settings, its
// file reads, its input and its watermark as the live run's travel source sends them
// (the travel messages of wire.h, passed on by run_worker.js), runs on to the
// refreshes of a request and sends their pictures back, then parks inside the
// refresh it reached until the next request. It can only go forward: a request for an
// earlier refresh goes to another copy, or to a fresh one.
//
// To the live run, for a request: its pictures, then the refresh the copy parks at
// (Progress), then Done; Ended where the program ended first; Error where the run
// cannot be made (a file changed). A cancel that comes while it runs ends the request
// at the next refresh in the same way.
#include <emscripten.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/host/travel/remade_run.h"
#include "common/host/travel/wire.h"
#include "common/host/web/web_travel.h"

namespace host {

namespace {

EM_JS(int, TravelCopyMode, (), { return Module.mode13Page.travelCopy ? 1 : 0; });
// The size of the next message from the live run, or -1 when none has come.
EM_JS(int, CopyNextSize, (), { return Module.mode13Page.copyNextSize(); });
EM_JS(void, CopyTake, (std::uint8_t * into), { Module.mode13Page.copyTake(into); });
// Whether the live run dropped request `id`.
EM_JS(int, CopyCancelled, (std::uint32_t id),
      { return Module.mode13Page.copyCancelled(id >>> 0); });
EM_JS(void, CopySend, (const std::uint8_t* bytes, int size),
      { Module.mode13Page.copySend(bytes, size); });
// Sleeps until a message from the live run has come. The stack unwinds there.
EM_JS(void, TravelWait, (),
      { return Asyncify.handleSleep(function(wakeUp) { Module.mode13Page.copyWait(wakeUp); }); });
// Lets the worker take its messages and comes back at once.
EM_JS(void, TravelYield, (),
      { return Asyncify.handleSleep(function(wakeUp) { Module.mode13Page.yieldTask(wakeUp); }); });

// A copy that computes hears the live run at least this often (a cancel, more input).
constexpr double longest_busy_ms = 15;

class Copy final : public travel::RunControl {
public:
    explicit Copy(travel::ProgramEntry program) : program_(program) {}

    int Run() {
        // The run's settings come first; what follows them waits in the queue.
        while (!begun_) {
            WaitForMessage();
            TakeBegin();
        }
        travel::RemadeRun run(origin_, program_, *this);
        run_ = &run;
        Take();
        const travel::RemadeEnd end = run.Run();
        run_ = nullptr;
        Finish(end);
        return 0;
    }

    void AtRefresh(travel::RemadeRun& run, std::uint64_t refresh) override {
        if (serving_ && emscripten_get_now() - last_yield_ms_ >= longest_busy_ms) {
            TravelYield();
            last_yield_ms_ = emscripten_get_now();
            Take();
        }
        // Parked here when there is nothing to make: a request from this refresh on can
        // be served at once.
        for (;;) {
            if (serving_ && CopyCancelled(request_) != 0) EndRequest(refresh);
            if (serving_) {
                if (refresh >= first_) Send(travel::PictureMessage{refresh, run.Picture()});
                if (refresh >= last_) EndRequest(refresh);
            }
            if (serving_) return;
            WaitForMessage();
            Take();
            if (serving_ && first_ < refresh) {
                // The live run asks each copy only for what lies ahead of it.
                Send(travel::ErrorMessage{"the copy of the run is past refresh " +
                                          std::to_string(first_)});
                serving_ = false;
            }
        }
    }

    void NeedInput(travel::RemadeRun&, pc::Micros) override {
        WaitForMessage();
        Take();
    }

private:
    void WaitForMessage() {
        if (CopyNextSize() < 0) TravelWait();
        last_yield_ms_ = emscripten_get_now();
    }

    std::optional<travel::Message> Next() {
        const int size = CopyNextSize();
        if (size < 0) return std::nullopt;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        CopyTake(bytes.data());
        travel::MessageReader reader;
        reader.Add(bytes);
        std::optional<travel::Message> message = reader.Next();
        // The live run's own module wrote it: one that does not read is a fault.
        if (!message || reader.Pending() != 0) {
            Send(travel::ErrorMessage{"a travel message to the copy of the run is damaged"});
            return std::nullopt;
        }
        return message;
    }

    void TakeBegin() {
        std::optional<travel::Message> m = Next();
        if (!m) return;
        if (const auto* b = std::get_if<travel::BeginMessage>(&*m)) {
            origin_.settings.program = b->program;
            origin_.settings.time_of_day_cs = b->time_of_day_cs;
            origin_.settings.disk_time = b->disk_time;
            origin_.settings.heap = b->heap;
            origin_.settings.dos_memory = b->dos_memory;
            origin_.folder = b->folder;
            origin_.file_hash = b->file_hash;
            begun_ = true;
        }
    }

    // Everything that has come.
    void Take() {
        while (std::optional<travel::Message> m = Next()) {
            if (const auto* f = std::get_if<travel::FileReadMessage>(&*m)) {
                run_->FileRead(f->file);
            } else if (const auto* in = std::get_if<travel::InputMessage>(&*m)) {
                for (const pc::InputEvent& e : in->events) run_->Append(e);
            } else if (const auto* w = std::get_if<travel::WatermarkMessage>(&*m)) {
                run_->SetWatermark(w->time_us);
            } else if (const auto* r = std::get_if<travel::RequestMessage>(&*m)) {
                serving_ = true;
                request_ = r->id;
                first_ = r->first;
                last_ = r->last;
            }
        }
    }

    void EndRequest(std::uint64_t refresh) {
        serving_ = false;
        Send(travel::ProgressMessage{refresh});
        Send(travel::DoneMessage{});
    }

    void Finish(const travel::RemadeEnd& end) {
        if (end.kind == travel::RemadeEnd::Kind::Failed) {
            Send(travel::ErrorMessage{end.error});
            return;
        }
        if (serving_ && end.end_screen && end.refreshes + 1 >= first_ && end.refreshes + 1 <= last_)
            Send(travel::PictureMessage{end.refreshes + 1, *end.end_screen});
        Send(travel::EndedMessage{end.refreshes, end.status});
    }

    void Send(const travel::Message& message) {
        out_.clear();
        travel::Encode(message, out_);
        CopySend(out_.data(), static_cast<int>(out_.size()));
    }

    travel::ProgramEntry program_;
    travel::RunOrigin origin_;
    bool begun_ = false;
    travel::RemadeRun* run_ = nullptr;
    bool serving_ = false;
    std::uint32_t request_ = 0;
    std::uint64_t first_ = 0, last_ = 0;
    double last_yield_ms_ = 0;
    std::vector<std::uint8_t> out_;
};

}  // namespace

bool WebTravelCopy() {
    return TravelCopyMode() != 0;
}

int RunTravelCopy(travel::ProgramEntry program) {
    Copy copy(program);
    return copy.Run();
}

}  // namespace host
