// The emulated PC: one object with one clock. It owns the devices (VGA and display,
// 8259, 8254, 8042) and the memory the resident software keeps (the BIOS data area,
// DOS's tables, the mouse driver's state, the program's run-time data); it answers the
// processor's port accesses, hands software interrupts to the services that the BIOS,
// DOS and the mouse driver install at power-on, delivers hardware interrupts through
// the vector table, and lets time pass only inside those calls.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/pc/bios.h"
#include "common/pc/clock.h"
#include "common/pc/display.h"
#include "common/pc/dos.h"
#include "common/pc/input_event.h"
#include "common/pc/keyboard_controller.h"
#include "common/pc/mouse_driver.h"
#include "common/pc/pic.h"
#include "common/pc/pit.h"
#include "common/pc/program_data.h"
#include "common/pc/registers.h"
#include "common/pc/unmodelled.h"
#include "common/pc/vga.h"

namespace pc {

class Pc;

enum class PollSource : std::uint8_t { KeyboardPort, Mouse, BiosKeyboard };

// What the PC needs of the host it runs on. The defaults are a host that watches
// nothing: time passes only when the PC lets it, and pictures go nowhere.
class HostLink {
public:
    virtual ~HostLink() = default;
    // At the start of every PC call. A host may read its platform's events here and
    // Post input, at times after the PC's Now(); the clock does not move.
    virtual void Call(const Pc& /*pc*/) {}
    // A wait of the PC's: lets real time catch up with PC time t. Returns t, or an
    // earlier time at which the host posted input while it slept; never a time past t,
    // so that a retrace wait sees the 64 us of the status bit.
    virtual Micros SleepUntil(Micros t) { return t; }
    // The display takes its picture of refresh k (k = 1, 2, ...); `display.Take()`
    // makes it.
    virtual void PictureTaken(std::uint64_t /*refresh*/, const Display& /*display*/) {}
    // An input event reached the machine at the PC's Now().
    virtual void InputApplied(const InputEvent& /*event*/) {}
    virtual void StandardOutput(std::string_view /*bytes*/) {}
    virtual void StandardError(std::string_view /*bytes*/) {}
};

// The int 33h driver's pointer as the host sees it: whether a program has called the
// driver (only then is the mouse its), where the pointer is, and the range it may
// reach, in the driver's coordinates (the graphics picture's pixels for the programs
// of this PC).
struct MouseState {
    bool used = false;
    std::int32_t x = 0, y = 0;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct PcConfig {
    std::uint32_t time_of_day_cs = 0;  // hundredths of a second since midnight
    std::uint32_t heap_bytes = 409600;
    std::uint32_t dos_memory_bytes = 409600;
    bool disk_time = true;
};

// Leaves the program's code when DOS ends it; only the host's runner catches it.
struct ProgramEnd {
    int status = 0;
};

// A software interrupt's service: code of the BIOS, DOS or a driver over the machine.
using Service = void (*)(Pc& pc, Registers& r);

class Pc {
public:
    explicit Pc(const PcConfig& config = {});
    ~Pc();
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    // The PC the programs' calls go to: the one most recently powered on by this
    // thread, so that runs on several threads each reach their own. Inline, as every
    // call of the run-time library asks for it (RandomInt hundreds of times a frame).
    static Pc& Current() {
        assert(current_ != nullptr && "no PC is powered on");
        return *current_;
    }

    void Attach(HostLink* host);
    void AttachFiles(FileSource* source) { files.source = source; }
    // Input from a host, in time order (events of one time in the order posted); a
    // time already past happens at the next moment the clock reaches.
    void Post(InputEvent event);
    // Forgets the input posted and not yet applied (a host that takes a replay over).
    void DropInput() { input_.clear(); }

    Micros Now() const { return now_; }
    std::uint64_t PicturesTaken() const { return next_refresh_ - 1; }

    // The processor's side.
    std::uint8_t In(std::uint16_t port);
    void Out(std::uint16_t port, std::uint8_t value);
    void OutWord(std::uint16_t port, std::uint16_t value);
    void Interrupt(std::uint8_t number, Registers& r);
    void Cli();
    void Sti();
    void WaitForInterrupt();
    std::uint8_t* VideoMemory() { return vga.memory.data(); }
    FarPointer* VectorTable() { return vectors_.data(); }
    // The address at which a handler of the program's is reached through a vector.
    FarPointer CodeAddress(InterruptHandler handler);
    // Calls what a vector points at, as INT n does.
    void CallVector(std::uint8_t number);
    std::uint8_t* SegmentPointer(std::uint16_t segment) { return dos_memory.Pointer(segment); }

    // For the resident software.
    void InstallService(std::uint8_t number, Service service) { services_[number] = service; }
    // A poll of something input changes: runs the clock on to the next picture or
    // input when nothing has changed since the last poll of that source.
    void Poll(PollSource source);
    // Lets the clock run to t, as a wait inside a PC call does.
    void WaitUntil(Micros t);
    // Lets disk time pass for one DOS file call.
    void DiskTime(std::uint32_t bytes_read);
    void StandardOutput(std::string_view bytes) { host_->StandardOutput(bytes); }
    void StandardError(std::string_view bytes) { host_->StandardError(bytes); }
    [[noreturn]] void EndProgram(int status);
    void ReportUnmodelled(const std::string& what) { unmodelled_.Report(what); }

    // For the host.
    MouseState Mouse() const;
    // Whether the screen shows text: text mode with something on it (a program's
    // banner stays there when it ends).
    bool ShowsText() const;
    // The picture the display shows at `refresh` of the machine as it is now.
    void PictureAt(std::uint64_t refresh, Picture& out) const;

    Vga vga;
    Display display{vga, unmodelled_};
    Pic pic;
    Pit pit;
    KeyboardController keyboard;
    BiosData bios;
    DosFiles files;
    DosMemory dos_memory;
    MouseDriver mouse;
    ProgramData program;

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
    void WaitFor(Micros t, Wake wake, PollSource source = PollSource::KeyboardPort);
    std::uint64_t InputsSeenBy(PollSource source) const;
    InterruptHandler Resolve(std::uint8_t number) const;

    PcConfig config_;
    Unmodelled unmodelled_;
    HostLink idle_host_;
    HostLink* host_ = &idle_host_;
    Micros now_ = 0;
    std::uint64_t next_refresh_ = 1;
    // A heap of the input to come, the earliest first, events of one time in the
    // order posted: no more than the events themselves and their order.
    struct QueuedInput {
        InputEvent event;
        std::uint64_t order = 0;
    };
    std::vector<QueuedInput> input_;
    std::uint64_t inputs_posted_ = 0;
    std::uint64_t inputs_applied_ = 0;
    // Key events that left the keyboard port's byte as it was.
    std::uint64_t port_repeats_ = 0;
    std::uint64_t interrupts_delivered_ = 0;
    bool interrupt_flag_ = true;
    int handler_depth_ = 0;
    std::array<FarPointer, 256> vectors_{};
    std::array<Service, 256> services_{};
    std::vector<InterruptHandler> program_handlers_;
    std::array<PollMark, 3> poll_marks_{};
    Pc* previous_ = nullptr;
    static inline constinit thread_local Pc* current_ = nullptr;
};

inline constexpr std::uint16_t program_code_segment = 0x1000;

}  // namespace pc
