// Reports of what the PC does not model.
#include "common/pc/unmodelled.h"

#include <atomic>
#include <cstdio>

namespace pc {

namespace {

// One count for the whole process, so it is atomic: PCs on different threads may report at once.
std::atomic<std::uint64_t> reports_in_process{0};

}  // namespace

void Unmodelled::Report(const std::string& what) {
    // A repeated text stops here, before the count and the sink; each object remembers its own
    // texts.
    if (!reported_.insert(what).second) return;
    ++reports_in_process;
    if (sink_) sink_("pc: " + what + " is not modelled\n");
}

std::uint64_t Unmodelled::ReportsInProcess() {
    return reports_in_process.load();
}

std::string Hex(unsigned value, int digits) {
    char text[16];
    // `digits` is a minimum width: Hex(5, 2) gives 0x05, Hex(0x3C4, 2) still 0x3C4.
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string InterruptName(std::uint8_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "int %02Xh", number);
    return text;
}

std::string FunctionName(std::uint8_t number, unsigned function) {
    char text[16];
    std::snprintf(text, sizeof text, " function %0*Xh", function > 0xFF ? 4 : 2, function);
    return InterruptName(number) + text;
}

}  // namespace pc
