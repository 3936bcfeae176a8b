// libFuzzer target: the input script parser on any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/host/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    host::Script script =
        host::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size));
    // Every event of a script without errors is one the PC can take.
    for (const pc::InputEvent& e : script.events)
        if (e.kind == pc::InputKind::KeyDown && (e.scancode == 0 || e.scancode > 0x7F))
            __builtin_trap();
    return 0;
}
