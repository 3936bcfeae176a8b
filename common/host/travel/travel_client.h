// The live run's side of travel in time: it starts the travel service when travel is
// first used, hands it the run's files and applied input as they come with the
// watermark, asks it for the pictures of refreshes, and takes those that have come.
// Nothing here waits: a call queues what it sends and reads what is there, so the
// live run's thread can call it at every refresh. Every call is from one thread at a
// time (a run taken over hands it to the run that goes on).
//
// The service ends when this object goes, and with the live process however that
// ends: at the end of its socket, which it watches without computing anything itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/host/travel/channel.h"
#include "common/host/travel/remade_run.h"
#include "common/host/travel/travel_source.h"

namespace host::travel {

class TravelService final : public TravelSource {
public:
    // Starts the service from `executable` (this program's own by default). Nothing,
    // and `error` says why, when it cannot be started.
    static std::unique_ptr<TravelService> Start(const RunOrigin& origin, std::string& error,
                                                const std::string& executable = "/proc/self/exe");
    ~TravelService() override;
    TravelService(const TravelService&) = delete;
    TravelService& operator=(const TravelService&) = delete;

    // A file the live run read (each read, in order).
    void FileRead(const FileCheck& file) override;
    // Input the live run's PC applied, in the order applied.
    void Append(const pc::InputEvent& event) override;
    // Every event up to PC time `t` has been appended.
    void SetWatermark(pc::Micros t) override;
    // The live run has ended: no more input comes, and every refresh may be asked for
    // (those after the program's end get its end screen, then the end).
    void RunEnded() override;
    // The live run was taken over at `refresh`, whose picture was taken at `known_us`:
    // of what it was given, only the first `events` events and `reads` file reads
    // stand; new input follows, after `known_us`. Every request open is dropped, and
    // the service makes its own copy of the run again from its latest park at or
    // before `refresh`.
    void TakeOver(std::uint64_t refresh, pc::Micros known_us, std::uint64_t events,
                  std::uint64_t reads) override;
    // Asks for the pictures of refreshes first..last (at most up to the watermark);
    // they come through Poll in order, then one of Done, Ended or Error.
    std::uint32_t Request(std::uint64_t first, std::uint64_t last) override;
    // The request's pictures are no longer wanted.
    void Cancel(std::uint32_t request) override;

    // What has come, without waiting; false when nothing has.
    bool Poll(Arrival& out) override;
    // Waits up to `timeout_ms` for something to come, for a host with nothing else to do.
    void Wait(int timeout_ms);

    // How far the service's own run has come.
    std::uint64_t ServiceRefresh() const { return service_refresh_; }
    // Why the service stopped following the run, once it has: its own run failed (it
    // still makes the refreshes before), or it ended.
    std::optional<std::string> Failure() const override { return failure_; }
    pid_t Pid() const { return pid_; }
    std::size_t OpenRequests() const { return requests_.size(); }

private:
    struct Open {
        std::uint32_t id = 0;
        Channel channel;
        bool finished = false;
    };
    TravelService(pid_t pid, Fd socket);
    void SendInput();
    void Read();
    void ReadRequest(Open& open);

    pid_t pid_;
    Channel service_;
    std::vector<pc::InputEvent> input_;
    std::deque<Open> requests_;
    std::deque<Arrival> arrived_;
    std::uint32_t next_request_ = 1;
    std::uint64_t service_refresh_ = 0;
    std::optional<std::string> failure_;
};

// The travel service as a run's source, for the Platform.
std::unique_ptr<TravelSource> StartTravelService(const RunOrigin& origin, std::string& error);

}  // namespace host::travel
