// The emulated PC: one object with one clock that owns every device, answers the
// programs' port accesses and software interrupts, delivers hardware interrupts
// through the vector table, and lets time pass when a program waits.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "common/pc/bios.h"
#include "common/pc/clock.h"
#include "common/pc/dos.h"
#include "common/pc/input_event.h"
#include "common/pc/keyboard_controller.h"
#include "common/pc/mouse_driver.h"
#include "common/pc/pic.h"
#include "common/pc/pit.h"
#include "common/pc/registers.h"
#include "common/pc/run_time.h"
#include "common/pc/vga.h"

namespace pc {

class Pc;

// What the PC needs of the host it runs on. The defaults are the headless host:
// time passes only when the PC lets it, and pictures go nowhere.
class HostLink {
public:
    virtual ~HostLink() = default;
    // The host's time now; the window's clock runs on while a program computes. The
    // window pumps its events here and may Post input, which the PC then delivers.
    virtual Micros HostTimeUs(Micros pc_now) { return pc_now; }
    // Lets host time pass until t. The window sleeps and pumps its events, and may
    // return early, having posted input. It never returns a time past t, even when
    // the host overslept: a retrace wait must see the 64 us of the status bit, and
    // the next call catches the clock up.
    virtual Micros SleepUntil(Micros t) { return t; }
    // The display takes its picture of refresh k (k = 1, 2, ...).
    virtual void Refresh(std::uint64_t /*refresh*/, const Pc& /*pc*/) {}
    virtual void StandardOutput(std::string_view /*bytes*/) {}
    virtual void StandardError(std::string_view /*bytes*/) {}
};

struct PcConfig {
    std::uint32_t time_of_day_cs = 0;  // hundredths of a second since midnight
    std::uint32_t heap_bytes = 409600;
    std::uint32_t dos_memory_bytes = 409600;
    bool disk_time = true;
};

enum class PollSource : std::uint8_t { KeyboardPort, Mouse, BiosKeyboard };

class Pc {
public:
    explicit Pc(const PcConfig& config = {});
    ~Pc();
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    // The PC the programs' calls go to: the one most recently powered on.
    static Pc& Current();

    void Attach(HostLink* host);
    void AttachFiles(FileSource* source) { files.source = source; }
    // Input from a host, in time order; a time already past happens now.
    void Post(InputEvent event);
    bool InputPending() const { return !input_.empty(); }

    Micros Now() const { return now_; }
    std::uint64_t PicturesTaken() const { return next_refresh_ - 1; }
    const PcConfig& Config() const { return config_; }

    // The processor's side.
    std::uint8_t In(std::uint16_t port);
    void Out(std::uint16_t port, std::uint8_t value);
    void OutWord(std::uint16_t port, std::uint16_t value);
    void Interrupt(std::uint8_t number, Registers& r);
    void Cli();
    void Sti();
    bool InterruptsEnabled() const { return interrupt_flag_; }
    void WaitForInterrupt();
    std::uint8_t* VideoMemory() { return vga.memory.data(); }
    FarPointer* VectorTable() { return vectors_.data(); }
    // The address at which a handler of the program's is reached through a vector.
    FarPointer CodeAddress(InterruptHandler handler);
    // Calls what a vector points at, as INT n does.
    void CallVector(std::uint8_t number);
    std::uint8_t* SegmentPointer(std::uint16_t segment) { return dos_memory.Pointer(segment); }

    // The run time's services.
    void* GetMem(std::uint32_t bytes);
    void FreeMem(void* block);
    void Randomize();
    std::uint16_t RandomInt(std::uint16_t bound) { return run_time.Random(bound); }
    bool KeyPressed();
    void WriteStandardOutput(std::string_view bytes);
    void WriteStandardError(std::string_view bytes);
    [[noreturn]] void EndProgram(int status);

    // Lets the clock run to t, as a wait inside a PC call does.
    void WaitUntil(Micros t);
    // Lets disk time pass for one DOS file call.
    void DiskTime(std::uint32_t bytes_read);

    Vga vga;
    Pic pic;
    Pit pit;
    KeyboardController keyboard;
    MouseDriver mouse;
    BiosData bios;
    DosFiles files;
    DosMemory dos_memory;
    RunTime run_time;

    // Used by the BIOS and DOS modules.
    void Poll(PollSource source);
    void BiosVideoService(Registers& r);
    void BiosKeyboardService(Registers& r);
    void DosService(Registers& r);

private:
    enum class Wake : std::uint8_t { Never, Input, Interrupt };
    struct PollMark {
        std::uint64_t pictures = ~0ull;
        std::uint64_t inputs = 0;
    };

    void Sync();
    void RunUntil(Micros t);
    Micros NextMomentUs() const;
    void ProcessMoment(Micros at);
    void Apply(const InputEvent& e);
    void KeyboardByte(std::uint8_t byte);
    void DeliverInterrupts();
    void WaitFor(Micros t, Wake wake);
    InterruptHandler Resolve(FarPointer p) const;

    PcConfig config_;
    HostLink headless_;
    HostLink* host_ = &headless_;
    Micros now_ = 0;
    std::uint64_t next_refresh_ = 1;
    std::deque<InputEvent> input_;
    std::uint64_t inputs_applied_ = 0;
    std::uint64_t interrupts_delivered_ = 0;
    bool interrupt_flag_ = true;
    int handler_depth_ = 0;
    std::array<FarPointer, 256> vectors_{};
    std::vector<InterruptHandler> program_handlers_;
    std::array<PollMark, 3> poll_marks_{};
    Micros last_status_read_us_ = 0;
    bool status_read_ = false;
    Pc* previous_ = nullptr;
};

inline constexpr std::uint16_t program_code_segment = 0x1000;

}  // namespace pc
