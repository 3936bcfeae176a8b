// Where a live run gets the pictures of refreshes it has already shown and no longer
// holds: something that follows the run on its input and makes any refresh of it
// again. The host core reaches it only through this interface, and starts it only
// when travel is first used. Natively it is the travel service, a process of the
// executable's own that keeps forked copies of the run (travel_client.h); the page
// has one of its own over a worker that makes the run again in WebAssembly.
//
// Every call is from the live run's thread and none waits: a call queues what it
// sends and Poll takes what has come, so the run can call it at every refresh.
//
// The order of calls: the files read so far (FileRead, in the order read) and the
// input applied so far (Append, in the order applied), then the watermark; from then
// on, at every refresh, what came since and the watermark again. Requests ask for
// refreshes up to the watermark; RunEnded lifts that limit. A run taken over at a
// refresh tells the source with TakeOver, and goes on from there with new input.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/host/input_script.h"
#include "common/host/recording.h"
#include "common/host/run_hash.h"
#include "common/pc/input_event.h"
#include "common/pc/picture.h"

namespace host::travel {

// What a run was made of, besides its input.
struct RunOrigin {
    RunSettings settings;  // the program and what shapes its PC; `frames` is not used
    std::string folder;    // the host folder that was the DOS current directory
    // What the files' hashes were made with.
    HashFunction file_hash = recording_hash;
};

// What a source hands back for a request.
struct Arrival {
    enum class Kind : std::uint8_t {
        Picture,  // one picture of the request, in order
        Done,     // every picture of the request has come
        Ended,    // the program ended before the request's last refresh
        Error,    // the request cannot be made
    };
    Kind kind = Kind::Picture;
    std::uint32_t request = 0;
    std::uint64_t refresh = 0;  // the picture's; for Ended, the last refresh the program reached
    int status = 0;             // Ended: the program's exit status
    pc::Picture picture;
    std::string error;
};

class TravelSource {
public:
    virtual ~TravelSource() = default;

    // A file the live run read (each read, in order).
    virtual void FileRead(const FileCheck& file) = 0;
    // Input the live run's PC applied, in the order applied, each at the PC time it
    // was applied.
    virtual void Append(const pc::InputEvent& event) = 0;
    // A promise: every event at a PC time up to `t` has been appended, and every file
    // read before `t` reported.
    virtual void SetWatermark(pc::Micros t) = 0;
    // The live run has ended: no more input comes, every refresh may be asked for.
    virtual void RunEnded() = 0;
    // The live run was taken over at `refresh`, whose picture was taken at PC time
    // `known_us`: of what it was given, only the first `events` events and `reads`
    // file reads stand; new input follows, after `known_us`. Every open request is
    // dropped, and what was made of the input dropped is forgotten.
    virtual void TakeOver(std::uint64_t refresh, pc::Micros known_us, std::uint64_t events,
                          std::uint64_t reads) = 0;
    // Asks for the pictures of refreshes first..last (1 is power-on's first); they
    // come through Poll in order, then one of Done, Ended or Error. The request's id.
    virtual std::uint32_t Request(std::uint64_t first, std::uint64_t last) = 0;
    // The request's pictures are no longer wanted: none of it comes after this.
    virtual void Cancel(std::uint32_t request) = 0;
    // What has come, without waiting; false when nothing has.
    virtual bool Poll(Arrival& out) = 0;
    // Why the source stopped following the run, once it has (it may still make the
    // refreshes before).
    virtual std::optional<std::string> Failure() const = 0;
};

// Starts a source for a run of `origin`; nothing, with `error` saying why, where it
// cannot. Called from the thread that lives as long as the run.
using TravelStarter = std::unique_ptr<TravelSource> (*)(const RunOrigin& origin,
                                                        std::string& error);

}  // namespace host::travel
