// The PC's core: the clock and its moments (pictures, timer ticks, input), the port
// map, software interrupt dispatch and hardware interrupt delivery.
//
// Interrupts come only inside PC calls. Each call first lets the clock catch up
// with the host and delivers, in time order, everything that has come due. A call
// that polls something lets the clock run on only as far as the next moment at
// which what it reads can change, so no loop of a program spins the host.
#include "common/pc/pc.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace pc {

namespace {

Pc* current_pc = nullptr;
constexpr Micros forever = std::numeric_limits<Micros>::max();

}  // namespace

Pc::Pc(const PcConfig& config) : config_(config), previous_(current_pc) {
    current_pc = this;
    vga.SetMode(VideoMode::Text80x25);
    run_time.heap_free = config.heap_bytes;
    dos_memory.SetFree(config.dos_memory_bytes);
    bios.timer_ticks = BiosTicksAt(config.time_of_day_cs) % bios_ticks_per_day;
    for (auto& v : vectors_) v = bios_iret_entry;
    vectors_[pic_vector_base + irq_timer] = bios_timer_entry;
    vectors_[pic_vector_base + irq_keyboard] = bios_keyboard_entry;
}

Pc::~Pc() {
    current_pc = previous_;
}

Pc& Pc::Current() {
    assert(current_pc != nullptr && "no PC is powered on");
    return *current_pc;
}

void Pc::Attach(HostLink* host) {
    host_ = host != nullptr ? host : &headless_;
}

void Pc::Post(InputEvent event) {
    event.time_us = std::max(event.time_us, now_);
    auto at = std::upper_bound(input_.begin(), input_.end(), event.time_us,
                               [](Micros t, const InputEvent& e) { return t < e.time_us; });
    input_.insert(at, event);
}

// ---- the clock ----

Micros Pc::NextMomentUs() const {
    Micros next = PictureTimeUs(next_refresh_);
    next = std::min(next, pit.NextTickUs());
    if (!input_.empty()) next = std::min(next, input_.front().time_us);
    return next;
}

void Pc::ProcessMoment(Micros at) {
    now_ = at;
    if (!input_.empty() && input_.front().time_us == at) {
        InputEvent e = input_.front();
        input_.pop_front();
        Apply(e);
        return;
    }
    if (pit.NextTickUs() == at) {
        pit.TickDone();
        pic.Raise(irq_timer);
        DeliverInterrupts();
        return;
    }
    std::uint64_t refresh = next_refresh_++;
    host_->Refresh(refresh, *this);
}

void Pc::RunUntil(Micros t) {
    DeliverInterrupts();
    for (Micros m = NextMomentUs(); m <= t; m = NextMomentUs()) ProcessMoment(m);
    now_ = std::max(now_, t);
}

void Pc::Sync() {
    if (handler_depth_ > 0) return;  // a handler runs in no time
    RunUntil(host_->HostTimeUs(now_));
}

void Pc::WaitFor(Micros t, Wake wake) {
    if (handler_depth_ > 0) return;
    const std::uint64_t inputs = inputs_applied_;
    const std::uint64_t interrupts = interrupts_delivered_;
    while (now_ < t) {
        const Micros target = std::min(t, NextMomentUs());
        RunUntil(std::clamp(host_->SleepUntil(target), now_, target));
        if (wake == Wake::Input && inputs_applied_ != inputs) return;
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

void Pc::Poll(PollSource source) {
    Sync();
    PollMark& mark = poll_marks_[static_cast<int>(source)];
    if (handler_depth_ == 0 && mark.pictures == PicturesTaken() && mark.inputs == inputs_applied_) {
        Micros next = PictureTimeUs(next_refresh_);
        if (!input_.empty()) next = std::min(next, input_.front().time_us);
        WaitFor(next, Wake::Input);
    }
    mark = {PicturesTaken(), inputs_applied_};
}

// ---- input ----

void Pc::KeyboardByte(std::uint8_t byte) {
    keyboard.Receive(byte);
    pic.Raise(irq_keyboard);
    DeliverInterrupts();
}

void Pc::Apply(const InputEvent& e) {
    ++inputs_applied_;
    switch (e.kind) {
        case InputKind::KeyDown:
        case InputKind::KeyUp:
            if (e.extended) KeyboardByte(scancode_prefix_extended);
            KeyboardByte(static_cast<std::uint8_t>(
                e.kind == InputKind::KeyUp ? e.scancode | scancode_break_bit : e.scancode));
            break;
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

InterruptHandler Pc::Resolve(FarPointer p) const {
    if (p == bios_timer_entry) return BiosTimerHandler;
    if (p == bios_keyboard_entry) return BiosKeyboardHandler;
    if (p.segment == program_code_segment && p.offset >= 0x0100 && (p.offset & 0x0F) == 0) {
        std::size_t index = (p.offset - 0x0100) / 0x10;
        if (index < program_handlers_.size()) return program_handlers_[index];
    }
    return BiosIret;  // anything else is taken as pointing at an IRET
}

void Pc::CallVector(std::uint8_t number) {
    InterruptHandler handler = Resolve(vectors_[number]);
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
    switch (port) {
        case 0x60:
            Poll(PollSource::KeyboardPort);
            return keyboard.ReadData();
        case 0x3DA: {
            Sync();
            // Nothing has changed since the last read: run on to the next edge.
            if (handler_depth_ == 0 && status_read_ && NextRetraceEdge(last_status_read_us_) > now_)
                WaitFor(NextRetraceEdge(now_), Wake::Never);
            status_read_ = true;
            last_status_read_us_ = now_;
            return InRetrace(now_) ? input_status_retrace : 0;
        }
        default:
            Sync();
            if (port == 0x20 || port == 0x21) return pic.ReadPort(port);
            return vga.ReadPort(port);
    }
}

void Pc::Out(std::uint16_t port, std::uint8_t value) {
    Sync();
    switch (port) {
        case 0x20:
        case 0x21:
            pic.WritePort(port, value);
            DeliverInterrupts();
            break;
        case 0x40:
        case 0x43:
            pit.WritePort(port, value, now_);
            break;
        default:
            vga.WritePort(port, value);
            break;
    }
}

void Pc::OutWord(std::uint16_t port, std::uint16_t value) {
    // A 16-bit OUT writes the low byte to the port and the high byte to the next one.
    Out(port, static_cast<std::uint8_t>(value & 0xFF));
    Out(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

void Pc::Interrupt(std::uint8_t number, Registers& r) {
    switch (number) {
        case 0x10:
            Sync();
            BiosVideoService(r);
            break;
        case 0x16:
            BiosKeyboardService(r);
            break;
        case 0x21:
            DosService(r);
            break;
        case 0x33:
            if (r.ax == 0x03 || r.ax == 0x05) {
                Poll(PollSource::Mouse);
            } else {
                Sync();
            }
            mouse.Call(r);
            break;
        default:
            Sync();
            CallVector(number);
            break;
    }
}

// ---- the run time ----

void* Pc::GetMem(std::uint32_t bytes) {
    void* block = run_time.Allocate(bytes);
    if (block == nullptr) EndProgram(exit_heap_overflow);
    return block;
}

void Pc::FreeMem(void* block) {
    run_time.Free(block);
}

void Pc::Randomize() {
    run_time.Seed(bios.timer_ticks);
}

bool Pc::KeyPressed() {
    Registers r;
    r.ax = 0x0100;
    Interrupt(0x16, r);
    return !r.zero;
}

void Pc::WriteStandardOutput(std::string_view bytes) {
    for (char c : bytes) vga.text.Teletype(static_cast<std::uint8_t>(c));
    host_->StandardOutput(bytes);
}

void Pc::WriteStandardError(std::string_view bytes) {
    host_->StandardError(bytes);
}

void Pc::EndProgram(int status) {
    throw ProgramEnd{status};
}

}  // namespace pc
