// DOS names are looked up in the folder's own listing, so a name can never reach
// outside it, and matched without regard to case as DOS does.
#include "common/host/host_folder.h"

#include <fstream>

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
        std::ifstream in(entry.path(), std::ios::binary);
        if (!in) return std::nullopt;
        // In large blocks: a byte at a time through the stream costs more than the read.
        constexpr std::size_t block = 65536;
        std::vector<std::uint8_t> data;
        for (std::size_t got = 0;;) {
            data.resize(got + block);
            const auto n = in.rdbuf()->sgetn(reinterpret_cast<char*>(data.data() + got), block);
            got += static_cast<std::size_t>(n);
            if (static_cast<std::size_t>(n) < block) {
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
