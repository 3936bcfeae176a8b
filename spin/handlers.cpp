// The demo's own keyboard and timer interrupts. The keyboard handler keeps one
// up/down byte per key instead of feeding the BIOS, and the timer runs at about
// 1000 Hz to space out held start keys. Both are installed and removed with
// interrupts disabled, so no interrupt ever finds a half-written vector.
#include <utility>

#include "common/pc/calls.h"
#include "spin/spin.h"

namespace spin {

namespace {

template <std::size_t... Entry>
constexpr KeyTable AllKeysUp(std::index_sequence<Entry...>) {
    return KeyTable{((void)Entry, key_up)...};
}

}  // namespace

constinit thread_local KeyTable KeyState = AllKeysUp(std::make_index_sequence<key_entries>{});
constinit thread_local std::atomic<std::uint32_t> TickCounter{tick_counter_at_load};
constinit thread_local pc::FarPointer SavedKeyboardVector{};
constinit thread_local pc::FarPointer SavedTimerVector{};
constinit thread_local pc::FarPointer SavedUserTickVector{};

namespace {

constexpr std::uint8_t vector_timer = 0x08;
constexpr std::uint8_t vector_keyboard = 0x09;
constexpr std::uint8_t vector_user_tick = 0x1C;
constexpr std::uint16_t port_keyboard_data = 0x60;
constexpr std::uint16_t port_pic_command = 0x20;
constexpr std::uint8_t pic_end_of_interrupt = 0x20;
constexpr std::uint16_t port_pit_control = 0x43;
constexpr std::uint16_t port_pit_channel0 = 0x40;
// Channel 0, low byte then high byte, mode 3 (square wave), binary count.
constexpr std::uint8_t pit_channel0_square_wave = 0x36;
constexpr std::uint8_t scancode_key_bits = 0x7F;

void LoadTimerDivisor(std::uint16_t divisor) {
    pc::OutPort(port_pit_control, pit_channel0_square_wave);
    pc::OutPort(port_pit_channel0, static_cast<std::uint8_t>(divisor & 0xFF));
    pc::OutPort(port_pit_channel0, static_cast<std::uint8_t>(divisor >> 8));
}

}  // namespace

void InstallHandlers() {
    pc::DisableInterrupts();
    for (auto& entry : KeyState) entry.store(key_up, std::memory_order_relaxed);
    pc::FarPointer* vectors = pc::InterruptVectorTable();
    SavedKeyboardVector = vectors[vector_keyboard];
    vectors[vector_keyboard] = pc::HandlerAddress(KeyboardHandler);
    SavedTimerVector = vectors[vector_timer];
    vectors[vector_timer] = pc::HandlerAddress(TimerHandler);
    // Both vectors are in place before the fast rate can deliver its first tick.
    LoadTimerDivisor(fast_timer_divisor);
    SavedUserTickVector = vectors[vector_user_tick];
    vectors[vector_user_tick] = pc::HandlerAddress(UserTickHandler);
    pc::EnableInterrupts();
}

void RestoreHandlers() {
    pc::DisableInterrupts();
    pc::FarPointer* vectors = pc::InterruptVectorTable();
    vectors[vector_keyboard] = SavedKeyboardVector;
    vectors[vector_timer] = SavedTimerVector;
    LoadTimerDivisor(bios_timer_divisor);
    vectors[vector_user_tick] = SavedUserTickVector;
    pc::EnableInterrupts();
}

// Prefix bytes (0xE0, 0xE1) and controller replies only mark unused entries up, so
// a grey key lands on the entry of the keypad key with the same code.
void KeyboardHandler() {
    const std::uint8_t scancode = pc::InPort(port_keyboard_data);
    KeyState[scancode & scancode_key_bits].store(static_cast<std::uint8_t>(scancode >> 7),
                                                 std::memory_order_relaxed);
    pc::OutPort(port_pic_command, pic_end_of_interrupt);
}

// The BIOS handler is not chained: the time of day stands still while the demo runs.
void TimerHandler() {
    TickCounter.fetch_sub(1, std::memory_order_relaxed);
    pc::OutPort(port_pic_command, pic_end_of_interrupt);
}

void UserTickHandler() {}

}  // namespace spin
