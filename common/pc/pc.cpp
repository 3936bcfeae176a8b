// The PC's core: the clock and its moments (pictures, timer ticks, input), the port
// map, software interrupt dispatch and hardware interrupt delivery.
//
// The clock moves only inside PC calls, never while a program computes. Each call
// first lets its host look at its events and delivers, in time order, everything that
// has come due. A call that waits or polls lets the clock run on only as far as the
// next moment at which what it reads can change, so no loop of a program spins the
// host, and what a program sees depends only on its input and the times it came.
#include "common/pc/pc.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <optional>
#include <string>

namespace pc {

namespace {

constexpr Micros forever = std::numeric_limits<Micros>::max();

// The order of the input heap: the later event sinks.
template <typename Queued>
bool Later(const Queued& a, const Queued& b) {
    if (a.event.time_us != b.event.time_us) return a.event.time_us > b.event.time_us;
    return a.order > b.order;
}

// Which device answers a port, from the ports each declares. ISA devices decode the
// first 1024 ports.
enum class PortOwner : std::uint8_t { None, Pic, Pit, Keyboard, Vga };
constexpr std::uint16_t decoded_ports = 0x400;

constexpr std::array<PortOwner, decoded_ports> MakePortMap() {
    std::array<PortOwner, decoded_ports> map{};
    for (std::uint16_t p : Pic::ports) map[p] = PortOwner::Pic;
    for (std::uint16_t p : Pit::ports) map[p] = PortOwner::Pit;
    for (std::uint16_t p : KeyboardController::ports) map[p] = PortOwner::Keyboard;
    for (std::uint16_t p : Vga::ports) map[p] = PortOwner::Vga;
    return map;
}
constexpr std::array<PortOwner, decoded_ports> port_map = MakePortMap();

PortOwner OwnerOf(std::uint16_t port) {
    return port < decoded_ports ? port_map[port] : PortOwner::None;
}

}  // namespace

Pc::Pc(const PcConfig& config)
    : config_(config),
      unmodelled_([this](std::string_view line) { host_->StandardError(line); }),
      previous_(current_) {
    current_ = this;
    vga.SetMode(VideoMode::Text80x25);
    program.heap_free = config.heap_bytes;
    dos_memory.SetFree(config.dos_memory_bytes);
    // The time of day the BIOS reads from the real-time clock at boot.
    bios.timer_ticks = BiosTicksAt(config.time_of_day_cs) % bios_ticks_per_day;
    InstallBios(*this);
    InstallDos(*this);
    InstallMouseDriver(*this);
}

Pc::~Pc() {
    current_ = previous_;
}

void Pc::Attach(HostLink* host) {
    host_ = host != nullptr ? host : &idle_host_;
}

void Pc::Post(InputEvent event) {
    event.time_us = std::max(event.time_us, now_);
    input_.push_back({event, inputs_posted_++});
    std::push_heap(input_.begin(), input_.end(), Later<QueuedInput>);
}

// ---- the clock ----

Micros Pc::NextMomentUs() const {
    Micros next = PictureTimeUs(next_refresh_);
    next = std::min(next, pit.NextTickUs());
    if (!input_.empty()) next = std::min(next, input_.front().event.time_us);
    return next;
}

void Pc::ProcessMoment(Micros at) {
    now_ = at;
    if (!input_.empty() && input_.front().event.time_us == at) {
        std::pop_heap(input_.begin(), input_.end(), Later<QueuedInput>);
        const InputEvent e = input_.back().event;
        input_.pop_back();
        Apply(e);
        return;
    }
    if (pit.NextTickUs() == at) {
        pit.TickDone();
        pic.Raise(irq_timer);
        DeliverInterrupts();
        return;
    }
    const std::uint64_t refresh = next_refresh_++;
    display.Begin(refresh);
    host_->PictureTaken(refresh, display);
}

void Pc::RunUntil(Micros t) {
    DeliverInterrupts();
    for (Micros m = NextMomentUs(); m <= t; m = NextMomentUs()) ProcessMoment(m);
    now_ = std::max(now_, t);
}

void Pc::Sync() {
    if (handler_depth_ > 0) return;  // a handler runs in no time
    host_->Call(*this);
    RunUntil(now_);
}

void Pc::WaitFor(Micros t, Wake wake, PollSource source) {
    if (handler_depth_ > 0) return;
    const std::uint64_t inputs = InputsSeenBy(source);
    const std::uint64_t interrupts = interrupts_delivered_;
    while (now_ < t) {
        const Micros target = std::min(t, NextMomentUs());
        RunUntil(std::clamp(host_->SleepUntil(target), now_, target));
        if (wake == Wake::Input && InputsSeenBy(source) != inputs) return;
        if (wake == Wake::Interrupt && interrupts_delivered_ != interrupts) return;
    }
}

void Pc::WaitUntil(Micros t) {
    Sync();
    WaitFor(t, Wake::Never);
}

void Pc::DiskTime(std::uint32_t bytes_read) {
    if (!config_.disk_time) return;
    WaitUntil(now_ + disk_call_us + static_cast<Micros>(bytes_read) * disk_byte_us);
}

// The input a poll of each source counts as new. A typematic repeat of the key the
// keyboard port already shows leaves the port as it was: it does not wake a poll of
// the port, so a program that polls the port once a frame keeps its pace with a key
// held. Any other input wakes any poll.
std::uint64_t Pc::InputsSeenBy(PollSource source) const {
    return source == PollSource::KeyboardPort ? inputs_applied_ - port_repeats_ : inputs_applied_;
}

void Pc::Poll(PollSource source) {
    Sync();
    PollMark& mark = poll_marks_[static_cast<int>(source)];
    if (handler_depth_ == 0 && mark.pictures == PicturesTaken() &&
        mark.inputs == InputsSeenBy(source))
        WaitFor(PictureTimeUs(next_refresh_), Wake::Input, source);
    mark = {PicturesTaken(), InputsSeenBy(source)};
}

// ---- input ----

void Pc::KeyboardByte(std::uint8_t byte) {
    keyboard.Receive(byte);
    pic.Raise(irq_keyboard);
    DeliverInterrupts();
}

void Pc::Apply(const InputEvent& e) {
    ++inputs_applied_;
    host_->InputApplied(e);
    switch (e.kind) {
        case InputKind::KeyDown:
        case InputKind::KeyUp: {
            const std::uint8_t byte = static_cast<std::uint8_t>(
                e.kind == InputKind::KeyUp ? e.scancode | scancode_break_bit : e.scancode);
            if (!e.extended && byte == keyboard.ReadData()) ++port_repeats_;
            if (e.extended) KeyboardByte(scancode_prefix_extended);
            KeyboardByte(byte);
            break;
        }
        case InputKind::MouseMove:
            mouse.Motion(e.x, e.y);
            break;
        case InputKind::MouseTo:
            mouse.MoveTo(e.x, e.y);
            break;
        case InputKind::MouseButton:
            mouse.Button(static_cast<int>(e.button), e.pressed);
            break;
        case InputKind::Quit:
            throw ProgramEnd{0};
    }
}

// ---- interrupts ----

FarPointer Pc::CodeAddress(InterruptHandler handler) {
    auto it = std::find(program_handlers_.begin(), program_handlers_.end(), handler);
    auto index = static_cast<std::uint16_t>(it - program_handlers_.begin());
    if (it == program_handlers_.end()) program_handlers_.push_back(handler);
    return FarPointer{static_cast<std::uint16_t>(0x0100 + index * 0x10), program_code_segment};
}

InterruptHandler Pc::Resolve(std::uint8_t number) const {
    const FarPointer p = vectors_[number];
    if (p == bios_timer_entry) return BiosTimerHandler;
    if (p == bios_keyboard_entry) return BiosKeyboardHandler;
    if (p == bios_iret_entry) return BiosIret;
    if (p.segment == program_code_segment && p.offset >= 0x0100 && (p.offset & 0x0F) == 0) {
        std::size_t index = (p.offset - 0x0100) / 0x10;
        if (index < program_handlers_.size()) return program_handlers_[index];
    }
    return nullptr;
}

void Pc::CallVector(std::uint8_t number) {
    InterruptHandler handler = Resolve(number);
    if (handler == nullptr) {
        // Taken as an IRET.
        unmodelled_.Report("code at vector " + Hex(number, 2) + " (" +
                           Hex(vectors_[number].segment, 4) + ":" +
                           Hex(vectors_[number].offset, 4) + ")");
        return;
    }
    const bool flag = interrupt_flag_;
    interrupt_flag_ = false;
    ++handler_depth_;
    struct Leave {
        Pc& pc;
        bool flag;
        ~Leave() {
            --pc.handler_depth_;
            pc.interrupt_flag_ = flag;
        }
    } leave{*this, flag};
    handler();
}

void Pc::DeliverInterrupts() {
    while (interrupt_flag_) {
        auto irq = pic.Deliverable();
        if (!irq) return;
        pic.Acknowledge(*irq);
        ++interrupts_delivered_;
        CallVector(static_cast<std::uint8_t>(pic_vector_base + *irq));
    }
}

void Pc::Cli() {
    Sync();
    interrupt_flag_ = false;
}

void Pc::Sti() {
    interrupt_flag_ = true;
    Sync();
}

void Pc::WaitForInterrupt() {
    Sync();
    WaitFor(forever, Wake::Interrupt);
}

// ---- ports ----

std::uint8_t Pc::In(std::uint16_t port) {
    switch (OwnerOf(port)) {
        case PortOwner::Keyboard:
            Poll(PollSource::KeyboardPort);
            return keyboard.ReadData();
        case PortOwner::Vga:
            if (port == 0x3DA) {
                Sync();
                if (handler_depth_ == 0)
                    if (const std::optional<Micros> until = vga.status.RunsOnTo(now_))
                        WaitFor(*until, Wake::Never);
                return vga.status.Read(now_);
            }
            Sync();
            return vga.ReadPort(port, unmodelled_);
        case PortOwner::Pic:
            Sync();
            return pic.ReadPort(port);
        case PortOwner::Pit:
        case PortOwner::None:
            break;
    }
    Sync();
    unmodelled_.Report("port " + Hex(port, 3) + " read");
    return 0xFF;
}

void Pc::Out(std::uint16_t port, std::uint8_t value) {
    Sync();
    switch (OwnerOf(port)) {
        case PortOwner::Pic:
            pic.WritePort(port, value, unmodelled_);
            DeliverInterrupts();
            return;
        case PortOwner::Pit:
            pit.WritePort(port, value, now_, unmodelled_);
            return;
        case PortOwner::Vga:
            vga.WritePort(port, value, unmodelled_);
            return;
        case PortOwner::Keyboard:
        case PortOwner::None:
            break;
    }
    unmodelled_.Report("port " + Hex(port, 3) + " write");
}

void Pc::OutWord(std::uint16_t port, std::uint16_t value) {
    // A 16-bit OUT writes the low byte to the port and the high byte to the next one.
    Out(port, static_cast<std::uint8_t>(value & 0xFF));
    Out(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

void Pc::Interrupt(std::uint8_t number, Registers& r) {
    Sync();
    if (services_[number] != nullptr) {
        services_[number](*this, r);
        return;
    }
    // The vector still points where the BIOS left it: there is no such service.
    if (vectors_[number] == bios_iret_entry) unmodelled_.Report(InterruptName(number));
    CallVector(number);
}

// ---- what the host sees ----

MouseState Pc::Mouse() const {
    return {.used = mouse.called,
            .x = mouse.x.position,
            .y = mouse.y.position,
            .left = mouse.x.min,
            .top = mouse.y.min,
            .right = mouse.x.max,
            .bottom = mouse.y.max};
}

bool Pc::ShowsText() const {
    return vga.mode == VideoMode::Text80x25 && !vga.text.Blank();
}

void Pc::PictureAt(std::uint64_t refresh, Picture& out) const {
    MakePicture(vga, refresh, out);
}

// ---- program end ----

void Pc::EndProgram(int status) {
    throw ProgramEnd{status};
}

}  // namespace pc
