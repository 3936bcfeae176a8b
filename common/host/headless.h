// The headless host: virtual time that moves only when the program waits, pictures
// to the outputs, the run ended after --frames refreshes.
#pragma once

#include <optional>

#include "common/host/outputs.h"
#include "common/pc/pc.h"

namespace host {

class HeadlessHost : public pc::HostLink {
public:
    HeadlessHost(PictureOutputs& outputs, std::optional<std::uint64_t> frames)
        : outputs_(outputs), frames_(frames) {}
    void Refresh(std::uint64_t refresh, const pc::Pc& pc) override;
    void StandardOutput(std::string_view bytes) override;
    void StandardError(std::string_view bytes) override;

private:
    PictureOutputs& outputs_;
    std::optional<std::uint64_t> frames_;
};

}  // namespace host
