// libFuzzer target: the travel messages' reader on any bytes, in any pieces. A message
// it gives, encoded again and read again, is the same message.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/host/travel/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the pieces the rest arrives in.
    const std::size_t piece = 1 + data[0] % 64;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    host::travel::MessageReader reader;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        reader.Add(bytes.subspan(at, std::min(piece, bytes.size() - at)));
        while (std::optional<host::travel::Message> m = reader.Next()) {
            std::vector<std::uint8_t> again;
            host::travel::Encode(*m, again);
            host::travel::MessageReader second;
            second.Add(again);
            std::optional<host::travel::Message> back = second.Next();
            if (!back || back->index() != m->index()) __builtin_trap();
            std::vector<std::uint8_t> twice;
            host::travel::Encode(*back, twice);
            if (twice != again) __builtin_trap();
        }
    }
    return 0;
}
