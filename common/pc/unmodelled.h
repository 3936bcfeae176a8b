// What the PC does not model is never ignored in silence: a port that no device
// answers, a register or value a device does not implement, an interrupt function no
// service offers. Each such thing is reported once, as "pc: WHAT is not modelled", on
// the host's standard error, and counted, so that a test can fail on any report.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace pc {

class Unmodelled {
public:
    using Sink = std::function<void(std::string_view line)>;

    explicit Unmodelled(Sink sink) : sink_(std::move(sink)) {}
    // `what` names the thing, for example "port 0x3C4 index 0x05".
    void Report(const std::string& what);

    // Reports made by every PC of this process so far.
    static std::uint64_t ReportsInProcess();

private:
    Sink sink_;
    std::set<std::string> reported_;
};

// "0x3C4", "0x05": the hexadecimal forms the reports use.
std::string Hex(unsigned value, int digits);
// "int 13h" and "int 21h function 30h", as interrupts and their functions are named.
std::string InterruptName(std::uint8_t number);
std::string FunctionName(std::uint8_t number, unsigned function);

}  // namespace pc
