// The host side: command line, input scripts, key names, pictures and recordings.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <sstream>
#include <vector>

#include "common/host/files/gif_recorder.h"
#include "common/host/files/png_writer.h"
#include "common/host/input_script.h"
#include "common/host/key_table.h"
#include "common/host/options.h"
#include "common/host/outputs.h"
#include "common/host/replay.h"
#include "common/host/run_hash.h"
#include "common/tests/run_program.h"

namespace {

using host::KeyByName;
using host::KeyCode;

// KeyByName returns a make code plus a flag for the extended keys. Names such as Insert and
// GreyInsert share code 0x52 and differ only in that flag, so a lookup that dropped it would merge
// two keys.
TEST(KeyNames, SetOneMakeCodes) {
    struct Case {
        const char* name;
        std::uint8_t make;
        bool extended;
    };
    // The plain names of the cursor block carry the unextended codes, and the Grey prefix selects
    // the extended twin. The last row, esc in small letters, shows that case is ignored.
    const Case cases[] = {
        {"Esc", 0x01, false},     {"Enter", 0x1C, false},     {"GreyEnter", 0x1C, true},
        {"Insert", 0x52, false},  {"GreyInsert", 0x52, true}, {"Delete", 0x53, false},
        {"Home", 0x47, false},    {"GreyHome", 0x47, true},   {"End", 0x4F, false},
        {"PageUp", 0x49, false},  {"PageDown", 0x51, false},  {"Up", 0x48, false},
        {"GreyUp", 0x48, true},   {"Down", 0x50, false},      {"Left", 0x4B, false},
        {"Right", 0x4D, false},   {"F1", 0x3B, false},        {"F10", 0x44, false},
        {"F11", 0x57, false},     {"F12", 0x58, false},       {"KpPlus", 0x4E, false},
        {"KpMinus", 0x4A, false}, {"A", 0x1E, false},         {"Q", 0x10, false},
        {"M", 0x32, false},       {"Z", 0x2C, false},         {"1", 0x02, false},
        {"0", 0x0B, false},       {"Space", 0x39, false},     {"LShift", 0x2A, false},
        {"LCtrl", 0x1D, false},   {"LAlt", 0x38, false},      {"esc", 0x01, false},
    };
    for (const Case& c : cases) {
        auto key = KeyByName(c.name);
        // The assertion comes before the dereference below, because an unknown name yields an
        // empty result. It ends the test at the first bad name instead of reading nothing.
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(*key, (KeyCode{c.make, c.extended})) << c.name;
    }
    // Near misses: an empty name, the prefix alone, a function key past F12, a longer spelling of
    // Esc, a doubled letter, and the prefix before something that is no key.
    for (const char* bad : {"", "Grey", "F13", "Escape", "AA", "GreyX1"})
        EXPECT_FALSE(KeyByName(bad)) << bad;
}

// Seven event lines give eight events, because a tap expands into a key down and a key up. Every
// index after 3 is therefore one more than the position of its line.
TEST(InputScript, EventsInFileOrderAtTheirTimes) {
    auto script = host::ParseScript(
        "# demo\n"
        "@5    mouse down right   # buttons\n"
        "@10   mouse to 150 100\n"
        "@10   mouse move -8 3\n"
        "@11   key tap Enter\n"
        "@850ms key down GreyHome\n"
        "@61   key down 0x1C\n"
        "@300  quit\n");
    // The streamed message is evaluated only when the assertion fails, and then the list has at
    // least one entry, so front() is not called on an empty list.
    ASSERT_TRUE(script.errors.empty()) << script.errors.front().message;
    ASSERT_EQ(script.events.size(), 8u);
    const auto& e = script.events;
    EXPECT_EQ(e[0].kind, pc::InputKind::MouseButton);
    EXPECT_EQ(e[0].button, pc::MouseButtonId::Right);
    EXPECT_TRUE(e[0].pressed);
    // A bare number after @ counts refreshes, and the parser turns it into the microsecond at
    // which that refresh's retrace starts.
    EXPECT_EQ(e[0].time_us, pc::RetraceStartUs(5));
    EXPECT_EQ(e[1].kind, pc::InputKind::MouseTo);
    EXPECT_EQ(e[1].x, 150);
    EXPECT_EQ(e[2].kind, pc::InputKind::MouseMove);
    // Relative movement keeps its sign, whereas an absolute position below zero is an error, as
    // the next test shows.
    EXPECT_EQ(e[2].x, -8);
    EXPECT_EQ(e[2].y, 3);
    EXPECT_EQ(e[3].kind, pc::InputKind::KeyDown);
    EXPECT_EQ(e[4].kind, pc::InputKind::KeyUp);
    EXPECT_EQ(e[4].time_us, pc::RetraceStartUs(12)) << "a tap is let go one refresh later";
    // The ms suffix bypasses the refresh count: 850 ms is 850 x 1000 = 850000 microseconds
    // exactly, not rounded to a retrace.
    EXPECT_EQ(e[5].time_us, 850000u);
    EXPECT_TRUE(e[5].extended);
    // A raw make code is accepted where a key name could stand. Written as 0x1C without a prefix,
    // it means the unextended key.
    EXPECT_EQ(e[6].scancode, 0x1C);
    EXPECT_FALSE(e[6].extended);
    EXPECT_EQ(e[7].kind, pc::InputKind::Quit);
}

// Each row breaks one rule of the grammar and is matched by a fragment of its message, so wording
// around the fragment can change without touching the table.
TEST(InputScript, ErrorsNameTheLine) {
    struct Case {
        const char* line;
        const char* says;
    };
    // Some rows differ from a good line by very little: 0x80 is one past the highest make code
    // 0x7F, and 10xms has a valid suffix after a bad number.
    const Case cases[] = {
        {"5 key tap Enter", "not a time"},
        {"@x key tap Enter", "not a time"},
        {"@5", "an event"},
        {"@5 key press Enter", "tap, down or up"},
        {"@5 key tap Escape", "not a key name"},
        {"@5 key tap 0x80", "raw make code"},
        {"@5 mouse down thumb", "not a mouse button"},
        {"@5 mouse to 1", "two whole numbers"},
        {"@5 mouse to -1 4", "0 or more"},
        {"@5 mouse wiggle", "not a mouse event"},
        {"@5 jump", "not an event"},
        {"@5 quit now", "nothing after"},
        {"@10xms quit", "not a time"},
    };
    for (const Case& c : cases) {
        // A good line and a blank one come first, so the bad line is the third. A parser that did
        // not count blank lines would report 2.
        auto script = host::ParseScript(std::string("@1 quit\n\n") + c.line + "\n");
        // Exactly one error: the valid quit and the blank line must add none, and a bad line must
        // not be reported twice.
        ASSERT_EQ(script.errors.size(), 1u) << c.line;
        EXPECT_EQ(script.errors[0].line, 3) << c.line;
        EXPECT_NE(script.errors[0].message.find(c.says), std::string::npos)
            << c.line << ": " << script.errors[0].message;
    }
}

// The second event is earlier than the first, and both stay where the file put them: parsing does
// not sort by time. Zero is a valid time.
TEST(InputScript, MicrosecondTimes) {
    auto script = host::ParseScript("@1234567us key down Esc\n@0us quit\n");
    ASSERT_TRUE(script.errors.empty()) << script.errors.front().message;
    ASSERT_EQ(script.events.size(), 2u);
    EXPECT_EQ(script.events[0].time_us, 1234567u);
    EXPECT_EQ(script.events[1].time_us, 0u);
    // Microsecond times alone do not make a script a replay, although ScriptLine writes its events
    // with the same suffix.
    EXPECT_FALSE(script.Replay());
}

// The header lines fill the script's settings and file list, the check lines fill a map keyed by
// refresh, and the end line fills one optional record. None of them becomes an input event.
TEST(InputScript, ARecordingsLinesSayWhatShapesTheRunAndWhatToCheck) {
    auto script = host::ParseScript(
        "# a run\n"
        "program noughts\n"
        "recorded-by mode13 0.1.0\n"
        "hash xxh64\n"
        "set time 10:00:00.50\n"
        "set disk-speed instant\n"
        "set heap 128000\n"
        "set dos-memory 65536\n"
        "set frames 900\n"
        "file TICTACTO.GIF 00000000deadbeef\n"
        "file TTTFONTS.GIF missing\n"
        "@70 check 0123456789abcdef\n"
        "@140 check fedcba9876543210\n"
        "@2000000us end refresh 140 status 203 output 1111111111111111 picture "
        "2222222222222222\n");
    ASSERT_TRUE(script.errors.empty()) << script.errors.front().message;
    EXPECT_EQ(script.program, "noughts");
    EXPECT_EQ(script.recorded_by, "mode13 0.1.0");
    EXPECT_EQ(script.hash, host::HashFunction::xxh64);
    // Time is held in hundredths of a second since midnight: 10 x 3600 x 100 = 3600000, and the
    // .50 adds 50.
    EXPECT_EQ(script.settings.time_of_day_cs, 3600000u + 50);
    // The word instant is stored as disk time switched off.
    EXPECT_EQ(script.settings.disk_time, false);
    EXPECT_EQ(script.settings.heap, 128000u);
    EXPECT_EQ(script.settings.dos_memory, 65536u);
    EXPECT_EQ(script.settings.frames, 900u);
    ASSERT_EQ(script.files.size(), 2u);
    EXPECT_EQ(script.files[0].name, "TICTACTO.GIF");
    // The hash is written with all its sixteen digits, and the leading zeros do not change its
    // value.
    EXPECT_EQ(script.files[0].hash, 0xDEADBEEFu);
    // A file marked missing keeps its entry but has no hash. A replay can thus tell a file that
    // was absent from one that was not listed.
    EXPECT_FALSE(script.files[1].hash.has_value());
    EXPECT_EQ(script.checks, (std::map<std::uint64_t, std::uint64_t>{
                                 {70, 0x0123456789ABCDEFull}, {140, 0xFEDCBA9876543210ull}}));
    // The end record is optional, so its presence is asserted before the fields are read through
    // the arrow.
    ASSERT_TRUE(script.end.has_value());
    EXPECT_EQ(script.end->time_us, 2000000u);
    EXPECT_EQ(script.end->refreshes, 140u);
    EXPECT_EQ(script.end->status, 203);
    EXPECT_EQ(script.end->output_hash, 0x1111111111111111ull);
    EXPECT_EQ(script.end->picture_hash, 0x2222222222222222ull);
    // Unlike the plain event scripts above, this one counts as a replay.
    EXPECT_TRUE(script.Replay());
}

// Covers the lines that only recordings use, along with raw codes that carry the 0xE0 prefix. As
// above, each row must give one error, at its own line.
TEST(InputScript, BadRecordingLinesNameTheLine) {
    struct Case {
        const char* line;
        const char* says;
    };
    // The limits sit in the rows: DOS memory ends at 655360, an exit status of 300 is refused, and
    // nothehex-style text of the right length still fails as a hash. A word that starts no known
    // line, such as frobnicate, is read as a time and refused as one.
    const Case cases[] = {
        {"set time 25:00:00", "time of day"},
        {"set disk-speed fast", "period or instant"},
        {"set heap -1", "whole number"},
        {"set dos-memory 700000", "0 to 655360"},
        {"set frames 0", "1 to"},
        {"set colour blue", "not a setting"},
        {"set time", "one value"},
        {"file TICTACTO.GIF", "its hash"},
        {"file TICTACTO.GIF 1234", "its hash"},
        {"@70 check nothex0123456789", "16 hexadecimal"},
        {"@1000ms check 0123456789abcdef", "at a refresh"},
        {"@5 end refresh 5 status 0 output 0123456789abcdef", "end needs"},
        {"@5 end refresh 5 status 300 output 0123456789abcdef picture 0123456789abcdef",
         "end needs"},
        {"@5us key down 0xE080", "0xE001 to 0xE07F"},
        {"@5us key down 0x80", "0xE001 to 0xE07F"},
        {"program", "a name"},
        {"hash md5", "fnv1a or xxh64"},
        {"hash", "fnv1a or xxh64"},
        {"hash xxh64 fnv1a", "fnv1a or xxh64"},
        {"frobnicate", "not a time"},
    };
    for (const Case& c : cases) {
        auto script = host::ParseScript(std::string("@1 quit\n") + c.line + "\n");
        ASSERT_EQ(script.errors.size(), 1u) << c.line;
        EXPECT_EQ(script.errors[0].line, 2) << c.line;
        EXPECT_NE(script.errors[0].message.find(c.says), std::string::npos)
            << c.line << ": " << script.errors[0].message;
    }
}

// The hash stays empty when no line names it, instead of being filled with a default, so code that
// uses the script can tell the two cases apart.
TEST(InputScript, AScriptNamesOneHashOrNone) {
    EXPECT_FALSE(host::ParseScript("@70 check 0123456789abcdef\n").hash.has_value());
    EXPECT_EQ(host::ParseScript("hash fnv1a\n").hash, host::HashFunction::fnv1a);
    // Even the same name given twice is an error, reported at the second line.
    const auto twice = host::ParseScript("hash xxh64\nhash xxh64\n");
    ASSERT_EQ(twice.errors.size(), 1u);
    EXPECT_EQ(twice.errors[0].line, 2);
    EXPECT_EQ(twice.errors[0].message, "a script has one hash");
}

// Writes each event with ScriptLine, parses the line alone and compares the fields. A new event
// kind or field needs to be added both here and in the comparisons below to be covered.
TEST(InputScript, EveryEventWritesAsALineThatReadsBack) {
    std::vector<pc::InputEvent> events;
    // The nesting order fixes where each event lands: four per make code, unextended before
    // extended and down before up. Its index is (make - 1) x 4, plus 2 if extended, plus 1 for key
    // up; the literal checks at the end rely on this. The factor 977 gives each code its own time.
    for (int make = 1; make <= 0x7F; ++make)
        for (bool extended : {false, true})
            for (auto kind : {pc::InputKind::KeyDown, pc::InputKind::KeyUp})
                events.push_back({.time_us = static_cast<pc::Micros>(make * 977),
                                  .kind = kind,
                                  .scancode = static_cast<std::uint8_t>(make),
                                  .extended = extended});
    // The large negative distance tests the sign and nearly the full range of a 32-bit integer.
    // Fields not named here keep their defaults.
    events.push_back({.time_us = 5, .kind = pc::InputKind::MouseMove, .x = -2147483647, .y = 9});
    events.push_back({.time_us = 6, .kind = pc::InputKind::MouseTo, .x = 319, .y = 0});
    for (auto button :
         {pc::MouseButtonId::Left, pc::MouseButtonId::Right, pc::MouseButtonId::Middle})
        for (bool down : {true, false})
            events.push_back({.time_us = 7,
                              .kind = pc::InputKind::MouseButton,
                              .pressed = down,
                              .button = button});
    // This time does not fit in 32 bits, so a narrower type anywhere in writing or reading would
    // change it.
    events.push_back({.time_us = 123456789012, .kind = pc::InputKind::Quit});
    for (const pc::InputEvent& e : events) {
        const std::string line = host::ScriptLine(e);
        // ScriptLine ends without a line break, so the parser must also accept a last line that
        // has none.
        const auto script = host::ParseScript(line);
        ASSERT_TRUE(script.errors.empty()) << line << ": " << script.errors.front().message;
        ASSERT_EQ(script.events.size(), 1u) << line;
        // Fields that an event's kind does not use are compared as well. The parser must leave
        // them at the same defaults that a freshly built event has.
        const pc::InputEvent& back = script.events[0];
        EXPECT_EQ(back.time_us, e.time_us) << line;
        EXPECT_EQ(back.kind, e.kind) << line;
        EXPECT_EQ(back.scancode, e.scancode) << line;
        EXPECT_EQ(back.extended, e.extended) << line;
        EXPECT_EQ(back.x, e.x) << line;
        EXPECT_EQ(back.y, e.y) << line;
        EXPECT_EQ(back.pressed, e.pressed) << line;
        EXPECT_EQ(back.button, e.button) << line;
    }
    // Keys are written by their names where they have one.
    EXPECT_EQ(host::ScriptLine(events[(0x1C - 1) * 4]), "@27356us key down Enter");
    // Code 0x47 is 71, so its four events start at index 280, and adding 2 reaches the extended
    // key down. The time is 71 x 977 = 69367.
    EXPECT_EQ(host::ScriptLine(events[(0x47 - 1) * 4 + 2]), "@69367us key down GreyHome");
    // Code 0x1A is 26, so the event is at index 100 and its time is 26 x 977 = 25402.
    EXPECT_EQ(host::ScriptLine(events[(0x1A - 1) * 4]), "@25402us key down LeftBracket");
    EXPECT_EQ(host::ScriptLine(events[(0x1A - 1) * 4 + 2]), "@25402us key down GreyLeftBracket");
    // A code no key of the keyboard sends is written as its number.
    EXPECT_EQ(host::ScriptLine(events[(0x54 - 1) * 4]), "@82068us key down 0x54");
    // The extended form puts 0xE0 in front of the code as a high byte, making 0x54 into 0xE054.
    // Without it, the line would read back as the unextended key.
    EXPECT_EQ(host::ScriptLine(events[(0x54 - 1) * 4 + 2]), "@82068us key down 0xE054");
}

// Old recordings can be checked only while this function and its place as the unnamed hash stay as
// they are. Changing either would make their stored hashes disagree with unchanged runs.
TEST(RunHash, Fnv1aOnFixedWidthValuesIsWhatARecordingWithoutAHashLineUsed) {
    using host::HashFunction;
    EXPECT_EQ(host::unnamed_hash, HashFunction::fnv1a);
    EXPECT_EQ(host::HashNamed("fnv1a"), HashFunction::fnv1a);
    // With nothing added, the value is the starting constant of 64-bit FNV-1a, which shows that
    // creating the hash mixes in nothing of its own.
    host::RunHash empty(HashFunction::fnv1a);
    EXPECT_EQ(host::HashText(empty.Value()), "cbf29ce484222325");
    host::RunHash a(HashFunction::fnv1a);
    a.Add(std::string_view("a"));
    EXPECT_EQ(host::HashText(a.Value()), "af63dc4c8601ec8c");
    // ParseHash undoes HashText: the sixteen digits give the same 64-bit value back.
    EXPECT_EQ(host::ParseHash("af63dc4c8601ec8c"), a.Value());
    // This text has fifteen digits, one short of a full hash, and must be refused rather than
    // padded.
    EXPECT_FALSE(host::ParseHash("AF63DC4C8601EC8"));
}

// The bytes (7i + 3) mod 256, i = 0, 1, ...: the first n of them, and their XXH64 as
// xxhsum -H64 gives it. The lengths take each way through the hash: no whole stripe of
// 32 bytes, whole stripes, and after them 8-byte words, a 4-byte one and single bytes.
TEST(RunHash, Xxh64IsWhatMode13RecordsWith) {
    using host::HashFunction;
    EXPECT_EQ(host::recording_hash, HashFunction::xxh64);
    EXPECT_EQ(host::HashNamed("xxh64"), HashFunction::xxh64);
    EXPECT_EQ(host::HashName(HashFunction::xxh64), "xxh64");
    // Unlike key names, hash names must match in case.
    EXPECT_FALSE(host::HashNamed("XXH64"));
    std::vector<std::uint8_t> bytes(1000);
    // The cast keeps the low eight bits, which is the mod 256 of the description: i = 36 gives
    // 255, and i = 37 gives 262 - 256 = 6.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(7 * i + 3);
    // The lengths cluster around the edges of 4, 8, 32 and 64 bytes, where a wrong comparison
    // would send the tail down another path. Length 0 checks a hash that was given an empty span.
    const std::pair<std::size_t, const char*> known[] = {
        {0, "ef46db3751d8e999"},    {1, "1f25c8d0bc1f4bb6"},  {3, "31d2363f52e564c9"},
        {4, "9bb64b7d66ee9fda"},    {7, "9a7b149959ce60d8"},  {8, "dab99d95c6f90092"},
        {9, "170bb6bf975b4c02"},    {12, "d52e407833af5133"}, {31, "a2aa5f33cc4a6119"},
        {32, "23c3c17ef790fd97"},   {33, "50a7cfc7ba588784"}, {63, "5e3e54b431c7493c"},
        {64, "0eb64b3ef6eeb01f"},   {65, "a383b724b2bd12f1"}, {100, "a61f8d4c170fe531"},
        {1000, "5f235fa033f1a3fb"},
    };
    for (auto [length, hash] : known) {
        const std::span<const std::uint8_t> data(bytes.data(), length);
        host::RunHash whole(HashFunction::xxh64);
        whole.Add(data);
        EXPECT_EQ(host::HashText(whole.Value()), hash) << length << " bytes";
        // Fed in pieces of every size from 1 to 37, the same.
        host::RunHash pieces(HashFunction::xxh64);
        // The offset moves by the old piece size before the size changes, so the order of the two
        // steps matters. Sizes 1 to 37 cover 703 bytes and then start again at 1; for 1000 bytes
        // the last piece would be 24 but is cut to the 21 that remain.
        for (std::size_t at = 0, piece = 1; at < length; at += piece, piece = piece % 37 + 1)
            pieces.Add(data.subspan(at, std::min(piece, length - at)));
        // Value() is read from the whole hash a second time here, so reading it must not change
        // the state.
        EXPECT_EQ(pieces.Value(), whole.Value()) << length << " bytes in pieces";
    }
}

// Runs for both functions, since the byte order and the picture fields belong to what is hashed
// and not to the function that hashes it.
TEST(RunHash, NumbersAreLittleEndianAndPicturesHashTheirSizeAndColours) {
    for (host::HashFunction function : {host::HashFunction::fnv1a, host::HashFunction::xxh64}) {
        host::RunHash word(function);
        // The low byte goes first, so 0x04030201 is hashed as 01 02 03 04.
        word.AddU32(0x04030201);
        host::RunHash bytes(function);
        // The view takes its length from the terminating zero, so this works only because none of
        // the four bytes is zero.
        bytes.Add(std::string_view("\x01\x02\x03\x04"));
        EXPECT_EQ(word.Value(), bytes.Value()) << "little-endian on every machine";
        // A picture's size and colour table count, not only its pixels.
        pc::Picture p{2, 3, std::vector<std::uint8_t>(6, 1), std::vector<std::uint8_t>(6, 9)};
        pc::Picture turned = p;
        // Swapping 2 x 3 into 3 x 2 leaves the same six equal pixels, so only the size can tell
        // the two hashes apart.
        std::swap(turned.width, turned.height);
        pc::Picture recoloured = p;
        // Byte 5 is the last component of colour 1, the colour that each pixel uses. The pixel
        // indices themselves stay the same.
        recoloured.palette[5] = 8;
        EXPECT_NE(host::PictureHash(p, function), host::PictureHash(turned, function));
        EXPECT_NE(host::PictureHash(p, function), host::PictureHash(recoloured, function));
        // A copy has its own buffers, so equal hashes show that the content counts and not where
        // it is stored.
        EXPECT_EQ(host::PictureHash(p, function), host::PictureHash(pc::Picture(p), function));
    }
}

// A replay checks pictures, files and the end with the hash its recording's format
// names, whatever this mode13 records with.
TEST(RunHash, AReplayChecksWithItsRecordingsHash) {
    using host::HashFunction;
    const pc::Picture picture{2, 1, {3, 4}, std::vector<std::uint8_t>(768, 5)};
    const std::vector<std::uint8_t> file = {'G', 'I', 'F'};
    const std::string output = "bye\r\n";
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "a recording that names xxh64" : "a recording that names no hash");
        // The format's own function and the other one swap roles between the two rounds, so a
        // replay that used one fixed function would fail in one of them.
        const HashFunction own = named ? HashFunction::xxh64 : HashFunction::fnv1a;
        const HashFunction other = named ? HashFunction::fnv1a : HashFunction::xxh64;
        // A recording whose file, pictures and output were hashed so.
        const auto recording = [&](HashFunction files, HashFunction pictures, HashFunction out) {
            host::Script script;
            // In the other round the field stays empty, just as the parser leaves it for a
            // recording without a hash line.
            if (named) script.hash = HashFunction::xxh64;
            script.files = {{"A.GIF", host::BytesHash(file, files)}};
            // The expected picture is tied to refresh 70, so the same refresh number must be
            // passed to Picture below.
            script.checks = {{70, host::PictureHash(picture, pictures)}};
            host::RunHash output_hash(out);
            output_hash.Add(output);
            // The end record holds the time, the refresh count, the exit status, the output hash
            // and the last picture's hash. The first three match the arguments given to End below.
            script.end = {1000, 140, 0, output_hash.Value(), host::PictureHash(picture, pictures)};
            return host::ReplayCheck(script, "test");
        };
        auto matching = recording(own, own, own);
        // The check functions return nothing when the run agrees and a message when it diverges,
        // so EXPECT_FALSE here means a match.
        EXPECT_FALSE(matching.FileRead("A.GIF", file, 10));
        EXPECT_FALSE(matching.Picture(70, picture));
        // The output is handed over before End, which is where its hash is compared with the
        // recorded one.
        matching.Output(output);
        EXPECT_FALSE(matching.End(1000, 140, 0, &picture));

        // Each of these recordings has one hash made with the wrong function while the others
        // match, so a complaint can only come from that one.
        EXPECT_TRUE(recording(other, own, own).FileRead("A.GIF", file, 10));
        EXPECT_TRUE(recording(own, other, own).Picture(70, picture));
        auto output_otherwise = recording(own, own, other);
        // Output itself reports nothing here; a difference shows at End, since the recording holds
        // one hash for the whole text.
        output_otherwise.Output(output);
        const auto line = output_otherwise.End(1000, 140, 0, &picture);
        ASSERT_TRUE(line);
        EXPECT_NE(line->find("the output differs"), std::string::npos) << *line;
    }
}

// Values are hundredths of a second: 12 x 3600 x 100 = 4320000. A single digit after the point
// means tenths, so 1.5 s is 150, and 23:59:59.99 is one below a full day of 8640000.
TEST(Options, TimeOfDay) {
    EXPECT_EQ(host::ParseTimeOfDay("12:00:00"), 4320000u);
    EXPECT_EQ(host::ParseTimeOfDay("00:00:01.5"), 150u);
    EXPECT_EQ(host::ParseTimeOfDay("23:59:59.99"), 8639999u);
    // The seconds may not be left out, and a third digit after the point is refused rather than
    // rounded away.
    for (const char* bad : {"24:00:00", "12:60:00", "12:00", "noon", "12:00:00.123"})
        EXPECT_FALSE(host::ParseTimeOfDay(bad)) << bad;
}

// The command line as the executables read it, in process.
host::ParseResult ParseLine(std::vector<std::string> args) {
    // The program's name takes the place of argv[0]. It must go in before the pointers below are
    // collected, because inserting moves the strings and would leave the pointers dangling.
    args.insert(args.begin(), "plasma");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    // The pointers stay valid during the call because args lives until the return. The count marks
    // the end of the array, which has no closing null pointer.
    return host::ParseOptions("plasma", static_cast<int>(argv.size()), argv.data());
}

// Options whose default is decided elsewhere stay empty, so a value typed by the user can be told
// from none at all. The others start with a usable value.
TEST(Options, NothingGivenIsTheDefaults) {
    const auto r = ParseLine({});
    ASSERT_EQ(r.outcome, host::ParseResult::Outcome::Run);
    const host::Options& o = r.options;
    EXPECT_FALSE(o.headless);
    EXPECT_FALSE(o.frames);
    EXPECT_FALSE(o.time_of_day_cs);
    EXPECT_FALSE(o.heap);
    EXPECT_FALSE(o.dos_memory);
    EXPECT_FALSE(o.disk_speed);
    EXPECT_EQ(o.dir, ".");
    EXPECT_EQ(o.mouse, host::MouseMode::Seamless);
    EXPECT_EQ(o.speed, host::Speed::Normal);
    EXPECT_FALSE(o.record_size) << "each preset's own";
    EXPECT_EQ(o.record_format, host::RecordFormat::Mp4);
    EXPECT_FALSE(o.record_preset);
    EXPECT_FALSE(o.size_limit);
    // Zero stands for no scale given. It cannot clash with a typed value, because the option
    // accepts only 1 to 16.
    EXPECT_EQ(o.scale, 0);
    EXPECT_FALSE(o.fullscreen);
}

// Each row pairs a command line with a predicate on the parsed options, so one row can check
// several fields or an optional one.
TEST(Options, ValuesReadAsPeopleWriteThem) {
    using host::Options;
    struct Case {
        std::vector<std::string> args;
        std::function<bool(const Options&)> holds;
    };
    // The folder and the script must exist before parsing, since --dir and --input refuse paths
    // that are not there.
    const std::string folder = testing_support::ScratchFolder("options_values");
    const std::string script = testing_support::WriteFile(folder + "/script.txt", "@1 quit\n");
    // Leading zeros do not mean octal: 010 is 10 and 016 is 16. The time 9:30:00.25 is 34200 s x
    // 100 + 25 = 3420025. A size limit counts millions of bytes, so 0.5 is 500000, and 4000MB goes
    // beyond 32 bits. Both 2880x2160 and 7680x810 are exactly the 6220800 pixels allowed.
    const Case cases[] = {
        {{"--frames", "010"}, [](const Options& o) { return o.frames == 10u; }},
        {{"--frames=4294967295"}, [](const Options& o) { return o.frames == 4294967295u; }},
        {{"--heap", "0200000"}, [](const Options& o) { return o.heap == 200000u; }},
        {{"--heap", "0"}, [](const Options& o) { return o.heap == 0u; }},
        {{"--heap", "4294967295"}, [](const Options& o) { return o.heap == 4294967295u; }},
        {{"--dos-memory", "655360"}, [](const Options& o) { return o.dos_memory == 655360u; }},
        {{"--scale", "016"}, [](const Options& o) { return o.scale == 16; }},
        {{"--time", "9:30:00.25"}, [](const Options& o) { return o.time_of_day_cs == 3420025u; }},
        {{"--disk-speed", "Instant"},
         [](const Options& o) { return o.disk_speed == host::DiskSpeed::Instant; }},
        {{"--disk-speed", "period"},
         [](const Options& o) { return o.disk_speed == host::DiskSpeed::Period; }},
        {{"--mouse", "capture"},
         [](const Options& o) { return o.mouse == host::MouseMode::Capture; }},
        {{"--speed", "1/4"}, [](const Options& o) { return o.speed == host::Speed::Quarter; }},
        {{"--speed", "0.25"}, [](const Options& o) { return o.speed == host::Speed::Quarter; }},
        {{"--speed", "0.5"}, [](const Options& o) { return o.speed == host::Speed::Half; }},
        {{"--speed", "1/2"}, [](const Options& o) { return o.speed == host::Speed::Half; }},
        {{"--speed", "1"}, [](const Options& o) { return o.speed == host::Speed::Normal; }},
        {{"--speed", "2"}, [](const Options& o) { return o.speed == host::Speed::Double; }},
        {{"--speed", "4"}, [](const Options& o) { return o.speed == host::Speed::Quadruple; }},
        {{"--speed", "MAX"}, [](const Options& o) { return o.speed == host::Speed::Unlimited; }},
        {{"--record", "run.GIF"}, [](const Options& o) { return o.record == "run.GIF"; }},
        {{"--record", "run.mp4", "--record-size", "640x480"},
         [](const Options& o) {
             return o.record_size == host::RecordSize{640, 480, false};
         }},
        {{"--record-size", "2X4320"},
         [](const Options& o) {
             // A capital X separates the numbers as well as a small one, and 2 is the smallest
             // width allowed.
             return o.record_size == host::RecordSize{2, 4320, false};
         }},
        {{"--record", "run.mkv", "--record-size", "native"},
         [](const Options& o) { return o.record_size && o.record_size->native; }},
        // Any video keeps the picture's own size, and says its pixels' shape.
        {{"--record", "run.mp4", "--record-size", "native"},
         [](const Options& o) { return o.record_size && o.record_size->native; }},
        {{"--record-size", "2880x2160"},
         [](const Options& o) { return o.record_size == host::RecordSize{2880, 2160, false}; }},
        {{"--record-size", "7680x810"},
         [](const Options& o) { return o.record_size == host::RecordSize{7680, 810, false}; }},
        {{"--record-preset", "Small"},
         [](const Options& o) { return o.record_preset == host::VideoPreset::Small; }},
        {{"--record-preset", "chat", "--size-limit", "0.5"},
         [](const Options& o) { return o.size_limit == 500'000; }},
        {{"--record-preset", "chat", "--size-limit", "4000MB"},
         [](const Options& o) { return o.size_limit == 4'000'000'000; }},
        // The window's own recordings in mkv may keep the picture's size too.
        {{"--record-format", "mkv", "--record-size", "native"},
         [](const Options& o) {
             // The optional is tested first, so the arrow is not used on an empty value when the
             // option was not parsed.
             return o.record_size && o.record_size->native &&
                    o.record_format == host::RecordFormat::Mkv;
         }},
        {{"--record-format", "gif"},
         [](const Options& o) { return o.record_format == host::RecordFormat::Gif; }},
        {{"--record-format", "mkv"},
         [](const Options& o) { return o.record_format == host::RecordFormat::Mkv; }},
        {{"--record-input", "run.replay"},
         [](const Options& o) { return o.record_input == "run.replay"; }},
        {{"--input", script}, [&](const Options& o) { return o.input == script; }},
        // A link is no file: it is read when the run starts.
        {{"--input", "https://example.org/#run=1.plasma.AA"},
         [](const Options& o) { return o.input == "https://example.org/#run=1.plasma.AA"; }},
        {{"--site", "https://example.org/mode13/"},
         [](const Options& o) { return o.site == "https://example.org/mode13/"; }},
        {{"--dir", folder}, [&](const Options& o) { return o.dir == folder; }},
        {{"--headless", "--fullscreen"},
         [](const Options& o) { return o.headless && o.fullscreen; }},
    };
    for (const Case& c : cases) {
        const auto r = ParseLine(c.args);
        const std::string line = ::testing::PrintToString(c.args);
        // Stops at a refused line, since options from a failed parse would say nothing about the
        // values in this row.
        ASSERT_EQ(r.outcome, host::ParseResult::Outcome::Run) << line;
        EXPECT_TRUE(c.holds(r.options)) << line;
    }
}

// Only the last extension counts, in either case. Thus .gif.png is no GIF, a bare gif without a
// dot has no extension, and a trailing slash names a folder.
TEST(Options, RecordingFormatsByExtension) {
    EXPECT_EQ(host::RecordFormatOf("a/run.gif"), host::RecordFormat::Gif);
    EXPECT_EQ(host::RecordFormatOf("RUN.MP4"), host::RecordFormat::Mp4);
    EXPECT_EQ(host::RecordFormatOf("run.old.mkv"), host::RecordFormat::Mkv);
    for (const char* other : {"run.avi", "run", "gif", ".gif.png", "run.gif/"})
        EXPECT_FALSE(host::RecordFormatOf(other)) << other;
    // Appends each format's extension to a bare x and reads the format back. This works only if
    // RecordExtension includes the dot.
    for (auto format : {host::RecordFormat::Gif, host::RecordFormat::Mp4, host::RecordFormat::Mkv})
        EXPECT_EQ(
            host::RecordFormatOf(std::string("x") + std::string(host::RecordExtension(format))),
            format);
}

// Each refused line through the executable: one line on stderr naming the option,
// exit status 2, and nothing run (a line that got through would run one refresh and
// say so).
TEST(Options, BadLinesAreOneLineStatus2AndNothingRuns) {
    struct Case {
        std::vector<std::string> args;
        const char* says;  // the whole line, or nothing to check only its option
    };
    // One real folder and one real file let the table give each option the wrong kind of path: a
    // file to --dir and a folder to --input.
    const std::string folder = testing_support::ScratchFolder("options_bad");
    const std::string file = testing_support::WriteFile(folder + "/file.txt", "@1 quit\n");
    // Several rows lie just past a limit: 4294967296 is one more than 32 bits hold,
    // 18446744073709551616 would wrap to 0 in 64 bits, and 7680x812 is 6236160 pixels against
    // 6220800 allowed. A very long value is cut with dots and a line break is escaped, which keeps
    // the message to one short line.
    const Case cases[] = {
        {{"--frobnicate"}, "plasma: '--frobnicate' is not an option (see --help)"},
        {{"frames"}, "plasma: 'frames': the program takes no arguments, only options (see --help)"},
        {{"--frames", "0"}, nullptr},
        {{"--frames", "many"}, nullptr},
        {{"--frames", "-5"}, nullptr},
        {{"--frames", "+5"}, nullptr},
        {{"--frames", "0x10"}, nullptr},
        {{"--frames", " 10"}, nullptr},
        {{"--frames", "4294967296"}, nullptr},
        {{"--frames", "18446744073709551616"},
         "plasma: --frames: a whole number from 1 to 4294967295, not '18446744073709551616'"},
        {{"--frames", std::string(300, '9')},
         "plasma: --frames: a whole number from 1 to 4294967295, not "
         "'999999999999999999999999999999999999999999999999...'"},
        {{"--frames"}, "plasma: --frames needs a value: a whole number from 1 to 4294967295"},
        {{"--frames", "--headless"}, nullptr},
        {{"--frames", "5", "--frames", "6"}, "plasma: --frames is given twice"},
        {{"--headless=yes"}, "plasma: --headless takes no value"},
        {{"--heap", "99999999999"},
         "plasma: --heap: a whole number from 0 to 4294967295, not '99999999999'"},
        {{"--heap", "1e6"}, nullptr},
        {{"--dos-memory", "655361"}, nullptr},
        {{"--dos-memory", "9999999"}, nullptr},
        {{"--time", "25:00:00"}, "plasma: --time: a time of day HH:MM:SS[.cc], not '25:00:00'"},
        {{"--disk-speed", "fast"}, "plasma: --disk-speed: period or instant, not 'fast'"},
        {{"--dir", "/no/such/folder"}, "plasma: --dir: an existing folder, not '/no/such/folder'"},
        {{"--dir", file}, nullptr},
        {{"--input", "/no/such/file"},
         "plasma: --input: an existing file or a run link (...#run=...), not '/no/such/file'"},
        {{"--input", "https://example.org/ #run=1.plasma.AA"}, nullptr},
        {{"--site", "example.org"},
         "plasma: --site: an address SCHEME://HOST/PATH without a fragment (#), not "
         "'example.org'"},
        {{"--site", "https://example.org/#top"}, nullptr},
        {{"--input", folder}, nullptr},
        {{"--record", "run.png"}, nullptr},
        {{"--record", "run.avi"}, "plasma: --record: a .gif, .mp4 or .mkv file, not 'run.avi'"},
        {{"--record", "run"}, nullptr},
        {{"--record-size", "1441x1080"},
         "plasma: --record-size: WxH, W and H even from 2 to 7680 and W x H at most 6220800 "
         "pixels (2880x2160), or native, not '1441x1080'"},
        {{"--record-size", "1440x1081"}, nullptr},
        {{"--record-size", "7682x1080"}, nullptr},
        {{"--record-size", "1440x7682"}, nullptr},
        {{"--record-size", "0x0"}, nullptr},
        {{"--record-size", "1440"}, nullptr},
        {{"--record-size", "1440x1080x2"}, nullptr},
        // Beyond the memory a recording may take.
        {{"--record", "run.mkv", "--record-size", "7680x4320"}, nullptr},
        {{"--record-size", "2882x2160"}, nullptr},
        {{"--record-size", "7680x812"}, nullptr},
        {{"--record-format", "avi"}, "plasma: --record-format: gif, mp4 or mkv, not 'avi'"},
        {{"--record-preset", "youtube"},
         "plasma: --record-preset: share, small, chat, site, av1 or archive, not 'youtube'"},
        {{"--record-preset", "chat", "--record-size", "640x400"},
         "plasma: --record-size: the chat preset chooses its own size, the largest that fits "
         "its limit"},
        {{"--size-limit", "8"},
         "plasma: --size-limit: only the chat preset fits a size limit (--record-preset chat)"},
        {{"--record-preset", "chat", "--size-limit", "0.4"}, nullptr},
        {{"--record-preset", "chat", "--size-limit", "4001"}, nullptr},
        {{"--record-preset", "chat", "--size-limit", "8.MB"}, nullptr},
        {{"--record-preset", "chat", "--size-limit", "ten"}, nullptr},
        {{"--speed", "3"}, "plasma: --speed: 1/4, 1/2, 1, 2, 4 or max, not '3'"},
        {{"--speed", "1/3"}, nullptr},
        {{"--mouse", "wiggle"}, "plasma: --mouse: seamless or capture, not 'wiggle'"},
        {{"--scale", "0"}, nullptr},
        {{"--scale", "17"}, "plasma: --scale: a whole number from 1 to 16, not '17'"},
        {{"--dump-frames", ""}, "plasma: --dump-frames: a folder name, not ''"},
        {{"--record", "a\nb.avi"},
         "plasma: --record: a .gif, .mp4 or .mkv file, not 'a\\x0ab.avi'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        // Cuts an argument at its equals sign, so --headless=yes is known as --headless. Without a
        // sign, find returns npos and substr keeps the whole text.
        for (const std::string& a : c.args) names.push_back(a.substr(0, a.find('=')));
        std::vector<std::string> args;
        // A line that got through would run one refresh and say so.
        if (std::ranges::find(names, "--headless") == names.end()) args.push_back("--headless");
        // The helper options are added only where the row lacks its own. Otherwise a row with
        // --frames would fail for giving it twice, and not for the fault it is meant to show.
        if (std::ranges::find(names, "--frames") == names.end()) args.push_back("--frames=1");
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string line = ::testing::PrintToString(c.args);
        auto r = testing_support::Run(MODE13_BINARY_DIR "/plasma/plasma", args);
        EXPECT_EQ(r.status, 2) << line;
        // Counting line breaks catches both a message without an ending and one that a raw line
        // break in the value has split.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << line << ": " << r.err;
        EXPECT_EQ(r.out, "") << line;
        EXPECT_TRUE(std::ranges::any_of(
            names, [&](const std::string& n) { return r.err.find(n) != std::string::npos; }))
            << line << ": " << r.err;
        // Rows without a full text are held only to the status, the single line and the mention of
        // one of their arguments.
        if (c.says) {
            EXPECT_EQ(r.err, std::string(c.says) + "\n") << line;
        }
    }
}

TEST(Options, HelpAndVersion) {
    auto help = testing_support::Run(MODE13_BINARY_DIR "/plasma/plasma", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with("usage: plasma [options]\n")) << help.out;
    // The spaces and line breaks in these texts are part of the check: a leading break with two
    // spaces ties an entry to the start of its line, and the two spaces after a hotkey tie it to
    // the column before its description.
    for (const char* says :
         {// every option
          "--headless", "--frames N", "--input FILE", "--input LINK", "--record-input FILE",
          "--site URL", "--time HH:MM:SS[.cc]", "--dir DIR", "--dump-frames DIR",
          "--screenshot FILE", "--record FILE", "--record-size SIZE", "--record-format F",
          "--heap BYTES", "--dos-memory BYTES", "--disk-speed S", "--mouse MODE", "--speed S",
          "--scale N", "--fullscreen", "--help, --version",
          // the groups
          "Running:", "Input and replay:", "Output:", "Memory and disk:", "Window:",
          // every hotkey
          "Alt+Enter  ", "Ctrl+F5  ", "Ctrl+F7  ", "Ctrl+F8  ", "Ctrl+F10  ", "Pause or Alt+P  ",
          "Space or Right steps one", "Ctrl+F11, Ctrl+F12  ", "plasma-NNN.replay",
          // every program's line
          "\n  noughts    noughts and crosses", "\n  spin       a cloud of points",
          "\n  spinauto   spin without the help screen", "\n  plasma     a plasma; any key ends it",
          "\n  fire       a fire; Esc ends it",
          // scripts, and where to read more
          "\n  @11   key tap Enter", "man 6 mode13", "README.md",
          // the exit statuses
          "\nExit status:\n  0       a normal end", "\n  1       a run-time failure of the host",
          "\n  2       a bad command line or script", "\n  3       a replay that diverged",
          "\n  203     the program ran out of heap memory",
          "\n  128+N   ended by signal N (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP)"})
        EXPECT_NE(help.out.find(says), std::string::npos) << says;
    std::istringstream lines(help.out);
    // getline drops the line break, so the limit applies to the text alone and a line may fill all
    // 80 columns.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    // Help answers even where the rest of the line is wrong.
    auto help_anyway =
        testing_support::Run(MODE13_BINARY_DIR "/plasma/plasma", {"--frames", "x", "--help"});
    // The bad --frames value would end with status 2 by itself. Help must win wherever it stands
    // on the line, here after the error.
    EXPECT_EQ(help_anyway.status, 0);
    EXPECT_EQ(help_anyway.out, help.out);

    auto version = testing_support::Run(MODE13_BINARY_DIR "/plasma/plasma", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "plasma (mode13) " + std::string(host::Version()) + "\n");
}

// The exit statuses of --help are the README's, status by status.
TEST(Options, TheReadmeHasTheExitStatusesOfTheHelp) {
    // Compares the help the program prints with the text of the README, so a status changed in one
    // place and not in the other fails here.
    const auto help = testing_support::Run(MODE13_BINARY_DIR "/plasma/plasma", {"--help"});
    const std::string readme = testing_support::ReadFile(MODE13_SOURCE_DIR "/README.md");
    const std::size_t table = help.out.find("\nExit status:\n");
    ASSERT_NE(table, std::string::npos);
    // The heading with its two line breaks is 14 characters long, so the stream starts at the
    // first status row.
    std::istringstream lines(help.out.substr(table + 14));
    int statuses = 0;
    // The table ends at the first empty line, which keeps later sections of the help out of the
    // comparison.
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        std::istringstream words(line);
        std::string status, a, b, c;
        // A row needs a status and at least three words. Lines indented by three or more spaces
        // continue the row above and are skipped, since rows begin with two.
        if (!(words >> status >> a >> b >> c) || line.starts_with("   ")) continue;
        ++statuses;
        // Only the first three words are compared: the row for status 0 becomes | 0 | a normal
        // end. The README may word the rest of a row in its own way.
        const std::string row = "| " + status + " | " + a + " " + b + " " + c;
        EXPECT_NE(readme.find(row), std::string::npos) << row;
    }
    // The count guards the loop itself: if the layout of the help changed and no row was
    // recognised, the comparisons above would pass without having checked anything.
    EXPECT_EQ(statuses, 6);
}

TEST(Pictures, PngRoundTrip) {
    pc::Picture p;
    p.width = 3;
    p.height = 2;
    p.pixels = {0, 1, 2, 2, 1, 0};
    // Expand6 stretches a 6-bit component to 8 bits. The expected values fit a shift by two with
    // the top two bits repeated below: 32 gives 128 + 2 = 130, 63 gives 252 + 3 = 255, and 1 gives
    // 4.
    p.palette = {pc::Expand6(63), 0, 0, 0, pc::Expand6(32), 0, 0, 0, pc::Expand6(1)};
    EXPECT_EQ(p.palette[0], 255);
    EXPECT_EQ(p.palette[4], 130);
    EXPECT_EQ(p.palette[8], 4);
    const std::string path = testing_support::ScratchFolder("png") + "/p.png";
    // WritePng returns an error when it fails, so a false result is success.
    ASSERT_FALSE(host::WritePng(path, p));
    auto back = host::ReadPng(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, p.pixels);
    // The palette must come back with its nine bytes for three colours, not padded to a full table
    // of 256.
    EXPECT_EQ(back->palette, p.palette);
}

// Records a known number of refreshes and reads the GIF back with giflib, so the check covers the
// delays actually stored in the file and not the recorder's own figures.
TEST(Recording, DelaysPlayAtTheRightSpeed) {
    const std::string path = testing_support::ScratchFolder("gif") + "/run.gif";
    host::GifRecorder recorder;
    ASSERT_FALSE(recorder.Open(path));
    pc::Picture p;
    p.width = 320;
    p.height = 200;
    p.palette.assign(768, 0);
    constexpr int refreshes = 700;  // about ten seconds
    for (int k = 0; k < refreshes; ++k) {
        // Each picture is a single colour that differs from the one before until refresh 600.
        // Refresh 599 has colour 87 and refresh 600 colour 0, so the still part begins with a
        // visible change.
        p.pixels.assign(64000,
                        static_cast<std::uint8_t>(k < 600 ? k % 256 : 0));  // still at the end
        recorder.Add(p);
    }
    // Close comes before the file is opened for reading, and a false result means that it
    // succeeded.
    ASSERT_FALSE(recorder.Close());

    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(gif, nullptr);
    // DGifSlurp reads the whole file into memory. The image count and the saved extension blocks
    // used below are filled in by it.
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    int total_cs = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        GraphicsControlBlock gcb;
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
        EXPECT_GE(gcb.DelayTime, 2) << "browsers play shorter delays as 1/10 s";
        total_cs += gcb.DelayTime;
    }
    // Refreshes 0, 2 and so on to 598 give 300 pictures, and the unchanged ones from 600 on add a
    // single one.
    EXPECT_EQ(gif->ImageCount, 301) << "every second refresh, the still end as one picture";
    // 700 refreshes of 14268 microseconds are 9987600, or 998 hundredths after integer division.
    // The margin of 2 leaves room for rounding, but not for an error that grows with each picture.
    EXPECT_NEAR(total_cs, refreshes * 14268 / 10000, 2);
    DGifCloseFile(gif, &error);
}

// A recording that is destroyed before it is closed (a run that ends before it began)
// leaves what was at its path, and nothing beside it.
TEST(Recording, OneDestroyedUnclosedIsAbandoned) {
    const std::string folder = testing_support::ScratchFolder("gif_abandoned");
    const std::string path = testing_support::WriteFile(folder + "/run.gif", "an earlier one");
    {
        // The recorder lives in its own block so that its destructor has run before the folder is
        // examined.
        host::GifRecorder recorder;
        ASSERT_FALSE(recorder.Open(path));
        pc::Picture p;
        p.width = 320;
        p.height = 200;
        p.palette.assign(768, 0);
        p.pixels.assign(64000, 7);
        // Pictures are added first, so that the recorder is destroyed in the middle of a recording
        // and not merely after opening.
        for (int k = 0; k < 10; ++k) recorder.Add(p);
    }
    EXPECT_EQ(testing_support::ReadFile(path), "an earlier one");
    // Counts the folder's entries. The earlier file must be the only one, so a temporary file left
    // behind would fail here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}

// PROGRAM-NNN.EXT takes the first number that nothing in the current folder has and no
// output of the command line will be written at, and a folder where no number is free ends the
// search with a line that names the folder.
TEST(FreeFileName, TakesTheFirstFreeNumberAndEndsWhereNoneIs) {
    // A row lists what is in the folder and what must come back. For a failure, the text is the
    // start of the error, to which the folder's path is added in the check.
    struct Case {
        const char* name;
        std::vector<std::string> there;  // names in the folder; "@" makes a link to nowhere
        std::string gets;                // the name, or the error's words
        bool found;
        std::vector<std::string> reserved = {};  // files the run will write
    };
    std::vector<std::string> every_number;
    // Fills each number the search may try. The format pads to three digits and then grows, from
    // fire-001.png to fire-9999.png, which fits the buffer easily.
    for (int n = 1; n <= 9999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "fire-%03d.png", n);
        every_number.push_back(name);
    }
    // The second row leaves a gap at 002, which must be used before 004. The link row matters
    // because a link whose target is missing looks absent to a test that follows links. The
    // reserved name is written with ./ in front and must still match.
    const Case cases[] = {
        {"empty", {}, "fire-001.png", true},
        {"first taken", {"fire-001.png", "fire-003.png"}, "fire-002.png", true},
        {"other extension", {"fire-001.gif"}, "fire-001.png", true},
        {"a link to nowhere", {"@fire-001.png"}, "fire-002.png", true},
        {"named on the command line", {}, "fire-002.png", true, {"./fire-001.png"}},
        {"every number", every_number,
         "every name from fire-001.png to fire-9999.png is taken in the folder ", false},
    };
    // The current folder belongs to the whole process, so it is remembered here and put back after
    // each search.
    const std::filesystem::path before = std::filesystem::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same name is used in each round, so the folder has to come back empty: the third row
        // expects 001 to be free although the second row created it.
        const std::string folder = testing_support::ScratchFolder("free_file_name");
        for (const std::string& name : c.there) {
            if (name.starts_with("@"))
                std::filesystem::create_symlink("nowhere", folder + "/" + name.substr(1));
            else
                testing_support::WriteFile(folder + "/" + name, "");
        }
        // FreeFileName is given no folder and searches the current one, hence the change of folder
        // around the call.
        std::filesystem::current_path(folder);
        std::string error;
        const std::optional<std::string> name =
            host::FreeFileName("fire", ".png", error, c.reserved);
        // Goes back before the assertion, which leaves the test on failure. In the other order, a
        // failed row would leave later tests running in the scratch folder.
        std::filesystem::current_path(before);
        ASSERT_EQ(name.has_value(), c.found) << error;
        if (c.found) {
            EXPECT_EQ(*name, c.gets);
        } else {
            // The error gives the folder as an absolute path with links resolved, so the expected
            // text is built with canonical and not from the name used to create it.
            EXPECT_EQ(error, c.gets + std::filesystem::canonical(folder).string());
        }
    }
}

}  // namespace
