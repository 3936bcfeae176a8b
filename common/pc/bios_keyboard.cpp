// The BIOS keyboard: the int 9 handler, which turns scancodes from port 0x60 into
// keys in the 16-entry buffer (modifier keys alone give none), and int 16h
// functions 0 (wait for a key), 1 (is a key waiting) and 2 (shift flags).
#include <array>
#include <string>

#include "common/pc/bios.h"
#include "common/pc/keyboard_controller.h"
#include "common/pc/pc.h"

namespace pc {

namespace {

// ASCII of the main block's make codes, unshifted and shifted.
constexpr std::array<char, 0x3A> ascii_plain = {
    0,   27,  '1', '2', '3', '4', '5', '6', '7', '8', '9',  '0', '-', '=',  8,
    9,   'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p',  '[', ']', 13,   0,
    'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,   '\\', 'z',
    'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/', 0,   '*',  0,   ' '};
// Indexed by the same make code as the unshifted table, so the two must stay aligned entry for
// entry: code 0x1E is 'a' there and 'A' here. A 0 marks a code without a character.
constexpr std::array<char, 0x3A> ascii_shifted = {
    0,   27,  '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 8,
    9,   'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 13,  0,
    'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z',
    'X', 'C', 'V', 'B', 'N', 'M', '<', '>', '?', 0,   '*', 0,   ' '};

constexpr std::uint8_t key_lshift = 0x2A, key_rshift = 0x36, key_ctrl = 0x1D, key_alt = 0x38;

std::uint8_t Flag(ShiftFlag f) {
    return static_cast<std::uint8_t>(f);
}

}  // namespace

std::optional<std::uint16_t> BiosKeyboard::Peek() const {
    if (Empty()) return std::nullopt;
    return buffer[head];
}

std::optional<std::uint16_t> BiosKeyboard::Pop() {
    auto key = Peek();
    if (key) head = static_cast<std::uint8_t>((head + 1) % bios_key_buffer_entries);
    return key;
}

// The tail never moves onto the head, so the ring holds one key fewer than it has entries. When it
// is full the new key is dropped and those already waiting stay.
void BiosKeyboard::Push(std::uint16_t key) {
    auto next = static_cast<std::uint8_t>((tail + 1) % bios_key_buffer_entries);
    if (next == head) return;
    buffer[tail] = key;
    tail = next;
}

// Takes one byte at a time and carries state between calls: a prefix waits in extended_prefix for
// the next byte, and shift_flags holds the modifiers that are down.
void BiosKeyboard::Scancode(std::uint8_t byte) {
    if (byte == scancode_prefix_extended) {
        extended_prefix = true;
        return;
    }
    // The prefix counts for one byte only, so it is copied and cleared before any of the returns
    // below.
    const bool extended = extended_prefix;
    extended_prefix = false;
    const bool released = byte & scancode_break_bit;
    // Press and release differ only in the top bit: 0x1E is A going down, 0x9E the same key coming
    // up.
    const auto code = static_cast<std::uint8_t>(byte & ~scancode_break_bit);
    std::uint8_t flag = 0;
    if (code == key_lshift && !extended) flag = Flag(ShiftFlag::LeftShift);
    if (code == key_rshift && !extended) flag = Flag(ShiftFlag::RightShift);
    // No test of the prefix here: the left and right Ctrl keys send the same code, the right one
    // after 0xE0, and both set one flag. Alt works the same way.
    if (code == key_ctrl) flag = Flag(ShiftFlag::Ctrl);
    if (code == key_alt) flag = Flag(ShiftFlag::Alt);
    if (code == key_lshift || code == key_rshift || code == key_ctrl || code == key_alt) {
        // 0xE0 0x2A and 0xE0 0x36 are the keyboard's fake shifts around grey keys.
        if (flag != 0)
            shift_flags =
                static_cast<std::uint8_t>(released ? shift_flags & ~flag : shift_flags | flag);
        return;
    }
    // Releases matter only to the modifiers handled above. The three codes are Caps Lock, Num Lock
    // and Scroll Lock, which put no key in the buffer.
    if (released || code == 0x3A || code == 0x45 || code == 0x46) return;
    std::uint8_t ascii = 0;
    // Other extended keys keep ASCII 0, so a program tells them by scancode: cursor up, 0xE0 0x48,
    // is pushed as 0x4800.
    if (extended) {
        if (code == 0x1C) ascii = 13;
        if (code == 0x35) ascii = '/';
    } else if (code < ascii_plain.size()) {
        bool shifted = shift_flags & (Flag(ShiftFlag::LeftShift) | Flag(ShiftFlag::RightShift));
        ascii = static_cast<std::uint8_t>(shifted ? ascii_shifted[code] : ascii_plain[code]);
        // Ctrl turns a letter into its control code by subtracting 0x60: 'c' (0x63) becomes 3.
        if ((shift_flags & Flag(ShiftFlag::Ctrl)) && ascii >= 'a' && ascii <= 'z') ascii -= 'a' - 1;
    } else if (code == 0x4A) {
        ascii = '-';
    } else if (code == 0x4E) {
        ascii = '+';
    }
    // Scancode in the high byte, ASCII in the low one, as int 16h returns them in AH and AL: plain
    // A is 0x1E61.
    Push(static_cast<std::uint16_t>(code << 8 | ascii));
}

// The end of interrupt must be sent on each run, or the interrupt controller holds back further
// keyboard interrupts.
void BiosKeyboardHandler() {
    Pc& pc = Pc::Current();
    pc.bios.keyboard.Scancode(pc.In(0x60));
    pc.Out(0x20, pic_end_of_interrupt);
}

void BiosKeyboardService(Pc& pc, Registers& r) {
    BiosKeyboard& keyboard = pc.bios.keyboard;
    switch (r.ah()) {
        case 0x00:
        case 0x10:
            // The buffer is tested again after the poll so as not to halt with a key already
            // there, and again after the wait because another interrupt, such as the timer's, may
            // have ended it.
            while (keyboard.Empty()) {
                pc.Poll(PollSource::BiosKeyboard);
                if (keyboard.Empty()) pc.WaitForInterrupt();
            }
            r.ax = *keyboard.Pop();
            break;
        case 0x01:
        case 0x11: {
            pc.Poll(PollSource::BiosKeyboard);
            auto key = keyboard.Peek();
            // The zero flag set means no key, and AX is then left as it was. The key stays in the
            // buffer until function 0 takes it.
            r.zero = !key.has_value();
            if (key) r.ax = *key;
            break;
        }
        case 0x02:
            r.set_al(keyboard.shift_flags);
            break;
        default:
            pc.ReportUnmodelled(FunctionName(0x16, r.ah()));
            break;
    }
}

}  // namespace pc
