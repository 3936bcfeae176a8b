// DOS names are looked up in the folder's own listing, so a name can never reach
// outside it, and matched without regard to case as DOS does.
#include "common/host/host_folder.h"

#include <cstdio>

namespace host {

namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> HostFolder::Load(std::string_view dos_name) {
    if (!pc::DosFiles::NameStaysInFolder(dos_name)) return std::nullopt;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        if (!entry.is_regular_file(ec) || !SameName(entry.path().filename().string(), dos_name))
            continue;
        std::FILE* file = std::fopen(entry.path().c_str(), "rb");
        if (file == nullptr) return std::nullopt;
        // In large blocks, with stdio: a run that reads a file starts no iostreams.
        constexpr std::size_t block = 65536;
        std::vector<std::uint8_t> data;
        for (std::size_t got = 0;;) {
            data.resize(got + block);
            const std::size_t n = std::fread(data.data() + got, 1, block, file);
            got += n;
            if (n < block) {
                std::fclose(file);
                data.resize(got);
                return data;
            }
        }
    }
    return std::nullopt;
}

std::string HostFolder::Label() const {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(folder_, ec);
    return (ec ? folder_ : absolute.lexically_normal()).string();
}

}  // namespace host
