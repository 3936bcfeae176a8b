// One run of a program on the host core: the PC's host link for every backend. It
// paces the PC's clock on the backend's real clock (when it has one), gives the
// backend's events their PC time, feeds the refreshes' pictures to the outputs and the
// backend, stops the run after --frames, and writes the program's standard streams.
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

#include "common/host/backend.h"
#include "common/host/options.h"
#include "common/host/outputs.h"
#include "common/host/pacer.h"
#include "common/pc/pc.h"

namespace host {

using ProgramEntry = void (*)();

// Events are read at least this often while a program computes.
inline constexpr pc::Micros pump_interval_us = 4000;
// While the clock catches up, a picture is still shown this often.
inline constexpr pc::Micros behind_show_interval_us = 50000;

class Session final : public pc::HostLink, public HostEvents {
public:
    Session(const Options& options, pc::Pc& pc, Backend& backend, Outputs& outputs);

    // Runs the program on the PC until it ends; its exit status.
    int Run(ProgramEntry program);

    // pc::HostLink
    void Call(const pc::Pc& pc) override;
    pc::Micros SleepUntil(pc::Micros t) override;
    void PictureTaken(std::uint64_t refresh, const pc::Display& display) override;
    void StandardOutput(std::string_view bytes) override;
    void StandardError(std::string_view bytes) override;

    // HostEvents
    void Input(pc::InputEvent event) override;
    void Action(HostAction action) override;
    void Close() override;

private:
    void Pump();
    pc::Micros Stamp();

    const Options& options_;
    pc::Pc& pc_;
    Backend& backend_;
    Outputs& outputs_;
    Pacer pacer_;
    const bool real_time_;
    pc::Micros last_pump_us_ = 0;
    pc::Micros last_show_us_ = 0;
    // The wait the PC is in, if any, and the earliest input posted during it.
    std::optional<pc::Micros> sleep_target_;
    std::optional<pc::Micros> posted_during_sleep_;
};

}  // namespace host
