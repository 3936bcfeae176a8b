// libFuzzer target: any bytes as the picture file of one load. The sanitizers watch
// the loader's buffers; the file must be closed after every load.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/pc/pc.h"
#include "noughts/gif_loader.h"

namespace {

class FuzzFile : public pc::FileSource {
public:
    std::vector<std::uint8_t> bytes;
    std::optional<std::vector<std::uint8_t>> Load(std::string_view) override { return bytes; }
    std::string Label() const override { return "fuzz input"; }
};

struct Machine {
    Machine() : pc(Config()) {
        pc.AttachFiles(&file);
        noughts::InitPictureLoader();
    }
    static pc::PcConfig Config() {
        pc::PcConfig c;
        c.disk_time = false;
        return c;
    }
    FuzzFile file;
    pc::Pc pc;
    std::vector<std::uint8_t> dest = std::vector<std::uint8_t>(noughts::picture_bytes);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Machine machine;
    machine.file.bytes.assign(data, data + size);
    noughts::LoadPicture("FUZZ.GIF", machine.dest.data());
    if (machine.pc.files.OpenCount() != 0) std::abort();
    return 0;
}
