// The host keyboard's keys as the PC keyboard's set-1 codes, checked through the
// bytes the keyboard controller hands to the keyboard interrupt.
#include "common/host/window/scancodes.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "common/host/key_names.h"
#include "common/pc/pc.h"

namespace host {
namespace {

// Checks Set1Key from four sides: against a table of make codes and prefixes, against the names
// used in input scripts, for codes given twice over the whole range of SDL scancodes, and by
// sending its results through an emulated PC. The table serves both the first test and the last.
// In the last, the keyboard interrupt's handler is a plain function without arguments, so it
// leaves its bytes in a vector at namespace scope, which the test empties before each key.
struct Case {
    SDL_Scancode key;
    // The code of a press without any prefix; the release is this plus 0x80.
    std::uint8_t make;
    // True when 0xE0 goes before both the press and the release.
    bool extended;
};

// Pairs of keys that share a make code: the grey one carries the prefix.
const Case cases[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, false},   {SDL_SCANCODE_RETURN, 0x1C, false},
    {SDL_SCANCODE_KP_ENTER, 0x1C, true},  {SDL_SCANCODE_LCTRL, 0x1D, false},
    {SDL_SCANCODE_RCTRL, 0x1D, true},     {SDL_SCANCODE_LALT, 0x38, false},
    {SDL_SCANCODE_RALT, 0x38, true},      {SDL_SCANCODE_SLASH, 0x35, false},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, true}, {SDL_SCANCODE_KP_7, 0x47, false},
    {SDL_SCANCODE_HOME, 0x47, true},      {SDL_SCANCODE_KP_8, 0x48, false},
    {SDL_SCANCODE_UP, 0x48, true},        {SDL_SCANCODE_KP_9, 0x49, false},
    {SDL_SCANCODE_PAGEUP, 0x49, true},    {SDL_SCANCODE_KP_4, 0x4B, false},
    {SDL_SCANCODE_LEFT, 0x4B, true},      {SDL_SCANCODE_KP_6, 0x4D, false},
    {SDL_SCANCODE_RIGHT, 0x4D, true},     {SDL_SCANCODE_KP_1, 0x4F, false},
    {SDL_SCANCODE_END, 0x4F, true},       {SDL_SCANCODE_KP_2, 0x50, false},
    {SDL_SCANCODE_DOWN, 0x50, true},      {SDL_SCANCODE_KP_3, 0x51, false},
    {SDL_SCANCODE_PAGEDOWN, 0x51, true},  {SDL_SCANCODE_KP_0, 0x52, false},
    {SDL_SCANCODE_INSERT, 0x52, true},    {SDL_SCANCODE_KP_PERIOD, 0x53, false},
    {SDL_SCANCODE_DELETE, 0x53, true},    {SDL_SCANCODE_KP_PLUS, 0x4E, false},
    {SDL_SCANCODE_KP_MINUS, 0x4A, false}, {SDL_SCANCODE_KP_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_KP_5, 0x4C, false},     {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false},
    {SDL_SCANCODE_LSHIFT, 0x2A, false},   {SDL_SCANCODE_RSHIFT, 0x36, false},
    {SDL_SCANCODE_SPACE, 0x39, false},    {SDL_SCANCODE_BACKSPACE, 0x0E, false},
    {SDL_SCANCODE_TAB, 0x0F, false},      {SDL_SCANCODE_1, 0x02, false},
    {SDL_SCANCODE_0, 0x0B, false},        {SDL_SCANCODE_Q, 0x10, false},
    {SDL_SCANCODE_A, 0x1E, false},        {SDL_SCANCODE_Z, 0x2C, false},
    {SDL_SCANCODE_M, 0x32, false},        {SDL_SCANCODE_F1, 0x3B, false},
    {SDL_SCANCODE_F10, 0x44, false},      {SDL_SCANCODE_F11, 0x57, false},
    {SDL_SCANCODE_F12, 0x58, false},
};

TEST(Set1Key, GivesTheMakeCodeAndPrefixOfEachKey) {
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.key));
        auto code = Set1Key(c.key);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(code->make, c.make);
        EXPECT_EQ(code->extended, c.extended);
    }
}

TEST(Set1Key, KeysThePcKeyboardLacksGiveNothing) {
    // Pause is here although PC keyboards have one: in set 1 it sends a longer sequence starting
    // with 0xE1, which one make code and one prefix flag cannot express. SDL_NUM_SCANCODES is one
    // past the last valid scancode and tries the upper bound.
    for (SDL_Scancode key : {SDL_SCANCODE_UNKNOWN, SDL_SCANCODE_PAUSE, SDL_SCANCODE_F13,
                             SDL_SCANCODE_MUTE, SDL_SCANCODE_AUDIONEXT, SDL_NUM_SCANCODES})
        EXPECT_FALSE(Set1Key(key).has_value()) << key;
}

// What a script names and what the real key sends must be the same bytes.
TEST(Set1Key, AgreesWithTheKeyNamesOfScripts) {
    // A name without Grey means the keypad's key where two keys share a code: Insert is keypad 0,
    // 0x52 alone, while GreyInsert is 0x52 with the prefix.
    const std::pair<const char*, SDL_Scancode> names[] = {
        {"Esc", SDL_SCANCODE_ESCAPE},
        {"Enter", SDL_SCANCODE_RETURN},
        {"GreyInsert", SDL_SCANCODE_INSERT},
        {"Insert", SDL_SCANCODE_KP_0},
        {"GreyHome", SDL_SCANCODE_HOME},
        {"Home", SDL_SCANCODE_KP_7},
        {"GreyUp", SDL_SCANCODE_UP},
        {"Down", SDL_SCANCODE_KP_2},
        {"KpPlus", SDL_SCANCODE_KP_PLUS},
        {"KpMinus", SDL_SCANCODE_KP_MINUS},
        {"KpEnter", SDL_SCANCODE_KP_ENTER},
        {"F12", SDL_SCANCODE_F12},
        {"Space", SDL_SCANCODE_SPACE},
        {"LShift", SDL_SCANCODE_LSHIFT},
        {"LCtrl", SDL_SCANCODE_LCTRL},
        {"LAlt", SDL_SCANCODE_LALT},
        {"A", SDL_SCANCODE_A},
        {"9", SDL_SCANCODE_9},
    };
    for (const auto& [name, key] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Set1Key(key), KeyByName(name));
    }
}

TEST(Set1Key, NoTwoKeysShareACodeAndEveryMakeHasABreak) {
    // Make code and prefix are kept as a pair, so Return's 0x1C and the keypad Enter's prefixed
    // 0x1C count as two codes.
    std::set<std::pair<std::uint8_t, bool>> seen;
    for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
        auto code = Set1Key(static_cast<SDL_Scancode>(k));
        if (!code || k == SDL_SCANCODE_NONUSHASH) continue;  // the same key as backslash
        EXPECT_GT(code->make, 0);
        // The break code sets bit 7, so a make code has to leave it clear: 0x58 gives 0xD8, but
        // 0x80 or more would look like a release already.
        EXPECT_LT(code->make, 0x80) << "no room for a break code";
        // insert reports false in `second` when the pair is already there, which means an earlier
        // scancode gave the same code.
        EXPECT_TRUE(seen.insert({code->make, code->extended}).second)
            << SDL_GetScancodeName(static_cast<SDL_Scancode>(k));
    }
}

// Filled by the handler below while the machine's time runs on, in the order of the interrupts.
std::vector<std::uint8_t> received;

// Runs once for each byte, so a grey key's press takes two calls, one for 0xE0 and one for the
// make code. It finds the machine through Current, as an interrupt handler is passed nothing.
void RecordKeyboardByte() {
    pc::Pc& pc = pc::Pc::Current();
    received.push_back(pc.In(0x60));
    // The end-of-interrupt command to the interrupt controller. Without it the controller would
    // hold back the next keyboard interrupt and only the first byte would arrive.
    pc.Out(0x20, 0x20);
}

// A press and a release reach the keyboard interrupt as make, then make + 0x80,
// each after 0xE0 for a grey key.
TEST(Set1Key, PressAndReleaseReachTheKeyboardInterrupt) {
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.key));
        // A new machine for each key starts the clock again, so the times below fit every case,
        // and no key is left down from the case before.
        pc::Pc pc;
        // Vector 9 is the keyboard's, IRQ 1. It has to be set before time moves on, or the bytes
        // would go to another handler.
        pc.VectorTable()[0x09] = pc.CodeAddress(RecordKeyboardByte);
        received.clear();
        auto code = Set1Key(c.key);
        ASSERT_TRUE(code.has_value());
        pc.Post({.time_us = 1000,
                 .kind = pc::InputKind::KeyDown,
                 .scancode = code->make,
                 .extended = code->extended});
        pc.Post({.time_us = 2000,
                 .kind = pc::InputKind::KeyUp,
                 .scancode = code->make,
                 .extended = code->extended});
        // Posting only queues the events for 1000 and 2000 microseconds; waiting past both lets
        // the interrupts happen.
        pc.WaitUntil(3000);
        // Built from the table and not from Set1Key's answer. Keypad Enter, for one, gives E0 1C
        // E0 9C, and Return gives 1C 9C.
        std::vector<std::uint8_t> expected;
        if (c.extended) expected.push_back(0xE0);
        expected.push_back(c.make);
        if (c.extended) expected.push_back(0xE0);
        expected.push_back(static_cast<std::uint8_t>(c.make + 0x80));
        EXPECT_EQ(received, expected);
    }
}

}  // namespace
}  // namespace host
