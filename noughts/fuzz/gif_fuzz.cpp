// libFuzzer target: any bytes as the picture file of one load. The sanitizers watch
// the loader's buffers; the file must be closed after every load, and the pixels,
// the colours and the DOS calls must be those of the plain loader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/pc/pc.h"
#include "noughts/fuzz/plain_loader.h"
#include "noughts/gif_loader.h"

namespace {

class FuzzFile : public pc::FileSource {
public:
    std::vector<std::uint8_t> bytes;
    std::optional<std::vector<std::uint8_t>> Load(std::string_view) override { return bytes; }
    std::string Label() const override { return "fuzz input"; }
};

struct Machine {
    Machine() : pc(pc::PcConfig{}), log(pc) {
        pc.AttachFiles(&file);
        pc.Attach(&log);
        noughts::InitPictureLoader();
    }
    FuzzFile file;
    pc::Pc pc;  // with disk time, which the log reads the calls from
    plain_loader::DosCallLog log;
    std::vector<std::uint8_t> dest = std::vector<std::uint8_t>(noughts::picture_bytes);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Machine machine;
    machine.file.bytes.assign(data, data + size);
    machine.log.Clear();
    noughts::LoadPicture("FUZZ.GIF", machine.dest.data());
    if (machine.pc.files.OpenCount() != 0) std::abort();
    const plain_loader::Result plain = plain_loader::Load(machine.file.bytes);
    if (machine.dest != plain.pixels || noughts::Palette != plain.palette ||
        machine.log.calls != plain.calls)
        std::abort();
    return 0;
}
