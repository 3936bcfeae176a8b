// The demo program around the effect: handlers, the 64 KB work block from DOS, the
// help screen (spin only), the frame loop and the way out.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/pc/calls.h"
#include "common/runtime/run_time.h"
#include "spin/spin.h"

namespace spin {

namespace {

constexpr std::string_view help_lines =
    "\r\n"
    "Code By : Pellworth [99]\r\n"
    "\n"
    " [Insert] And [Delete] For xXx Rotation (Start/Stop)\r\n"
    "  [F1] - [F4] For Speed xXx Rotation \r\n"
    "\n"
    " [Home] And [End] For yYy Rotation (Start/Stop)\r\n"
    "  [F5] - [F8] For Speed yYy Rotation \r\n"
    "\n"
    " [Page Up] And [Page Down] For zZz Rotation (Start/Stop)\r\n"
    "  [F9] - [F12] For Speed zZz Rotation \r\n"
    "\n"
    " Uses Arrows For Moves Objects\r\n"
    "\n"
    " [+] and [-] For Z Positions \r\n"
    "\n"
    "  [Enter] . . . \r\n";
static_assert(help_lines.size() == help_text_length);

constexpr std::uint8_t dos_interrupt = 0x21;
constexpr std::uint8_t dos_print_string = 0x09;
constexpr std::uint8_t dos_allocate = 0x48;
constexpr std::uint8_t dos_free = 0x49;

// DOS refused the block: put the machine back as it was found and leave quietly.
[[noreturn]] void AllocationFailureExit() {
    RestoreHandlers();
    frame::SetVideoMode(frame::mode_text);
    runtime::EndProgram(0);
}

// Only the build with the help screen prints it.
[[maybe_unused]] void PrintHelpText() {
    pc::Registers r;
    r.set_ah(dos_print_string);
    r.ds_dx = const_cast<char*>(HelpText.data());
    pc::Interrupt(dos_interrupt, r);
}

}  // namespace

const std::array<char, help_text_length + 1> HelpText = [] {
    std::array<char, help_text_length + 1> text{};
    std::copy(help_lines.begin(), help_lines.end(), text.begin());
    text[help_text_length] = '$';
    return text;
}();

constinit thread_local std::uint16_t WorkBuffer = 0;

void AllocateWorkBuffer() {
    pc::Registers r;
    r.set_ah(dos_allocate);
    r.bx = work_buffer_paragraphs;
    pc::Interrupt(dos_interrupt, r);
    if (r.carry) AllocationFailureExit();
    WorkBuffer = r.ax;
}

void ClearWorkBuffer() {
    std::memset(pc::SegmentPointer(WorkBuffer), 0, work_buffer_bytes);
}

void FreeWorkBuffer() {
    pc::Registers r;
    r.set_ah(dos_free);
    r.es = WorkBuffer;
    pc::Interrupt(dos_interrupt, r);
}

std::uint8_t* Picture() {
    return pc::SegmentPointer(WorkBuffer);
}

void Program() {
    InstallHandlers();
    AllocateWorkBuffer();
    ClearWorkBuffer();
    if constexpr (help_screen) {
        frame::SetVideoMode(frame::mode_text);
        PrintHelpText();
        // Only Enter ends the wait; the keyboard handler wakes the processor.
        while (!KeyIsDown(Key::Enter)) pc::WaitForInterrupt();
    }
    frame::SetVideoMode(frame::mode_graphics);
    frame::UploadPalette(Palette);
    do {
        UpdateControls();
        TransformPoints();
        ComposeFrame();
    } while (!KeyIsDown(Key::Esc));
    FreeWorkBuffer();
    RestoreHandlers();
    frame::SetVideoMode(frame::mode_text);
    runtime::EndProgram(0);
}

}  // namespace spin
