// The headless backend: no real clock, no events, no place to show pictures. The PC
// runs on virtual time alone, as fast as the host computes.
#pragma once

#include "common/host/backend.h"

namespace host {

class HeadlessBackend final : public Backend {
public:
    bool RealTime() const override { return false; }
    pc::Micros NowUs() override { return 0; }
    bool SleepUntil(pc::Micros) override { return false; }
    void PumpEvents(UserEvents&) override {}
    bool ShowsPictures() const override { return false; }
    void Show(const pc::Picture&, const HostView&) override {}
};

}  // namespace host
