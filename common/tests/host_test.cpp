// The host side: command line, input scripts, key names, pictures and recordings.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include "common/host/files/gif_recorder.h"
#include "common/host/files/png_writer.h"
#include "common/host/input_script.h"
#include "common/host/key_names.h"
#include "common/host/options.h"
#include "common/tests/run_program.h"

namespace {

using host::KeyByName;
using host::KeyCode;

TEST(KeyNames, SetOneMakeCodes) {
    struct Case {
        const char* name;
        std::uint8_t make;
        bool extended;
    };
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
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(*key, (KeyCode{c.make, c.extended})) << c.name;
    }
    for (const char* bad : {"", "Grey", "F13", "Escape", "AA", "GreyX1"})
        EXPECT_FALSE(KeyByName(bad)) << bad;
}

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
    ASSERT_TRUE(script.errors.empty()) << script.errors.front().message;
    ASSERT_EQ(script.events.size(), 8u);
    const auto& e = script.events;
    EXPECT_EQ(e[0].kind, pc::InputKind::MouseButton);
    EXPECT_EQ(e[0].button, pc::MouseButtonId::Right);
    EXPECT_TRUE(e[0].pressed);
    EXPECT_EQ(e[0].time_us, pc::RetraceStartUs(5));
    EXPECT_EQ(e[1].kind, pc::InputKind::MouseTo);
    EXPECT_EQ(e[1].x, 150);
    EXPECT_EQ(e[2].kind, pc::InputKind::MouseMove);
    EXPECT_EQ(e[2].x, -8);
    EXPECT_EQ(e[2].y, 3);
    EXPECT_EQ(e[3].kind, pc::InputKind::KeyDown);
    EXPECT_EQ(e[4].kind, pc::InputKind::KeyUp);
    EXPECT_EQ(e[4].time_us, pc::RetraceStartUs(12)) << "a tap is let go one refresh later";
    EXPECT_EQ(e[5].time_us, 850000u);
    EXPECT_TRUE(e[5].extended);
    EXPECT_EQ(e[6].scancode, 0x1C);
    EXPECT_FALSE(e[6].extended);
    EXPECT_EQ(e[7].kind, pc::InputKind::Quit);
}

TEST(InputScript, ErrorsNameTheLine) {
    struct Case {
        const char* line;
        const char* says;
    };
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
        auto script = host::ParseScript(std::string("@1 quit\n\n") + c.line + "\n");
        ASSERT_EQ(script.errors.size(), 1u) << c.line;
        EXPECT_EQ(script.errors[0].line, 3) << c.line;
        EXPECT_NE(script.errors[0].message.find(c.says), std::string::npos)
            << c.line << ": " << script.errors[0].message;
    }
}

TEST(Options, TimeOfDay) {
    EXPECT_EQ(host::ParseTimeOfDay("12:00:00"), 4320000u);
    EXPECT_EQ(host::ParseTimeOfDay("00:00:01.5"), 150u);
    EXPECT_EQ(host::ParseTimeOfDay("23:59:59.99"), 8639999u);
    for (const char* bad : {"24:00:00", "12:60:00", "12:00", "noon", "12:00:00.123"})
        EXPECT_FALSE(host::ParseTimeOfDay(bad)) << bad;
}

TEST(Options, BadValuesAreOneLineAndStatus2) {
    const std::vector<std::vector<std::string>> bad = {
        {"--frobnicate"},
        {"--frames", "0"},
        {"--frames", "many"},
        {"--time", "25:00:00"},
        {"--disk-speed", "fast"},
        {"--dir", "/no/such/folder"},
        {"--input", "/no/such/file"},
        {"--record", "run.png"},
        {"--scale", "0"},
        {"--dos-memory", "9999999"},
    };
    for (const auto& args : bad) {
        auto r = testing_support::Run(MODE13_BINARY_DIR "/plasma/plasma", args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(Options, HelpAndVersion) {
    auto help = testing_support::Run(MODE13_BINARY_DIR "/plasma/plasma", {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--headless", "--frames", "--input", "--time", "--dir", "--dump-frames", "--screenshot",
          "--record", "--heap", "--dos-memory", "--disk-speed", "--scale", "--fullscreen"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    auto version = testing_support::Run(MODE13_BINARY_DIR "/plasma/plasma", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("mode13"), std::string::npos);
}

TEST(Pictures, PngRoundTrip) {
    pc::Picture p;
    p.width = 3;
    p.height = 2;
    p.pixels = {0, 1, 2, 2, 1, 0};
    p.palette = {pc::Expand6(63), 0, 0, 0, pc::Expand6(32), 0, 0, 0, pc::Expand6(1)};
    EXPECT_EQ(p.palette[0], 255);
    EXPECT_EQ(p.palette[4], 130);
    EXPECT_EQ(p.palette[8], 4);
    const std::string path = testing_support::ScratchFolder("png") + "/p.png";
    ASSERT_FALSE(host::WritePng(path, p));
    auto back = host::ReadPng(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, p.pixels);
    EXPECT_EQ(back->palette, p.palette);
}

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
        p.pixels.assign(64000,
                        static_cast<std::uint8_t>(k < 600 ? k % 256 : 0));  // still at the end
        recorder.Add(p);
    }
    ASSERT_FALSE(recorder.Close());

    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    int total_cs = 0;
    for (int i = 0; i < gif->ImageCount; ++i) {
        GraphicsControlBlock gcb;
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
        EXPECT_GE(gcb.DelayTime, 2) << "browsers play shorter delays as 1/10 s";
        total_cs += gcb.DelayTime;
    }
    EXPECT_EQ(gif->ImageCount, 301) << "every second refresh, the still end as one picture";
    EXPECT_NEAR(total_cs, refreshes * 14268 / 10000, 2);
    DGifCloseFile(gif, &error);
}

}  // namespace
