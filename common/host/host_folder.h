// The host folder that is the DOS current directory.
#pragma once

#include <filesystem>

#include "common/pc/dos.h"

namespace host {

class HostFolder : public pc::FileSource {
public:
    explicit HostFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // A regular file of the folder whose name matches without regard to case.
    std::optional<std::vector<std::uint8_t>> Load(std::string_view dos_name) override;
    std::string Label() const override;

private:
    std::filesystem::path folder_;
};

}  // namespace host
