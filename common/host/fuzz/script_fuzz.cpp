// libFuzzer target: the input script parser on any text, recordings of runs included,
// and the errors it quotes the text in.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/host/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const host::Script script =
        host::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size));
    // An error quotes the script's words with nothing a terminal would act on.
    for (const host::ScriptError& error : script.errors)
        for (char c : error.message)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
    if (!script.errors.empty()) return 0;
    for (const pc::InputEvent& e : script.events) {
        // Every event of a script without errors is one the PC can take...
        if ((e.kind == pc::InputKind::KeyDown || e.kind == pc::InputKind::KeyUp) &&
            (e.scancode == 0 || e.scancode > 0x7F))
            __builtin_trap();
        // ...and a recording writes it as a line that reads back as the same event.
        const host::Script again = host::ParseScript(host::ScriptLine(e));
        if (!again.errors.empty() || again.events.size() != 1) __builtin_trap();
        const pc::InputEvent& f = again.events[0];
        if (f.time_us != e.time_us || f.kind != e.kind) __builtin_trap();
        const bool key = e.kind == pc::InputKind::KeyDown || e.kind == pc::InputKind::KeyUp;
        const bool motion = e.kind == pc::InputKind::MouseMove || e.kind == pc::InputKind::MouseTo;
        if (key && (f.scancode != e.scancode || f.extended != e.extended)) __builtin_trap();
        if (motion && (f.x != e.x || f.y != e.y)) __builtin_trap();
        if (e.kind == pc::InputKind::MouseButton &&
            (f.button != e.button || f.pressed != e.pressed))
            __builtin_trap();
    }
    return 0;
}
