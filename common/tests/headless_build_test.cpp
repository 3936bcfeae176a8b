// The five programs of a build without the window: each runs a scripted headless run
// exactly as the full build's executable does, says in one line that it has no window
// when asked for one; and no executable of either build links an SDL library.
#include <gtest/gtest.h>

#include <string>

#include "common/tests/run_program.h"

namespace {

struct Program {
    const char* name;
    const char* folder;
    const char* script;
    std::vector<std::string> extra;
};

const Program programs[] = {
    {"plasma", "plasma", "@30 key tap Enter\n", {}},
    {"fire", "fire", "@40 key tap Esc\n", {}},
    {"spin", "spin", "@20 key tap Enter\n@70 key tap Esc\n", {}},
    {"spinauto", "spin", "@40 key tap Esc\n", {}},
    {"noughts",
     "noughts",
     "@10 mouse down right\n@12 mouse up right\n@60 mouse to 159 100\n@62 mouse down left\n"
     "@64 mouse up left\n@90 key tap Esc\n",
     {"--dir", MODE13_SOURCE_DIR "/noughts/pictures", "--disk-speed", "instant"}},
};

std::string Binary(const std::string& build, const Program& p) {
    return build + "/" + p.folder + "/" + p.name;
}

TEST(HeadlessBuild, RunsAsTheFullBuildDoes) {
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const auto headless = testing_support::RunHeadless(Binary(MODE13_HEADLESS_BINARY_DIR, p),
                                                           std::string("headless_build_") + p.name,
                                                           p.script, p.extra);
        const auto full = testing_support::RunHeadless(
            Binary(MODE13_BINARY_DIR, p), std::string("full_build_") + p.name, p.script, p.extra);
        EXPECT_EQ(headless.result.status, 0) << headless.result.err;
        EXPECT_EQ(headless.result.status, full.result.status);
        EXPECT_EQ(headless.result.out, full.result.out);
        ASSERT_GT(headless.pictures.size(), 20u);
        ASSERT_EQ(headless.pictures.size(), full.pictures.size());
        for (std::size_t k = 0; k < full.pictures.size(); ++k)
            ASSERT_TRUE(headless.pictures[k] == full.pictures[k]) << "refresh " << k + 1;
    }
}

TEST(HeadlessBuild, AskedForAWindowSaysHowToRunHeadless) {
    const auto run = testing_support::Run(Binary(MODE13_HEADLESS_BINARY_DIR, programs[0]), {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_NE(run.err.find("no window"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--headless"), std::string::npos) << run.err;
}

// A headless run loads no window library, in either build: the window build's
// executables load SDL with the window's module, when a window opens.
TEST(HeadlessBuild, NoExecutableLinksSdl) {
    for (const char* build : {MODE13_HEADLESS_BINARY_DIR, MODE13_BINARY_DIR}) {
        for (const Program& p : programs) {
            SCOPED_TRACE(std::string(build) + " " + p.name);
            const auto ldd = testing_support::Run("/usr/bin/ldd", {Binary(build, p)});
            ASSERT_EQ(ldd.status, 0) << ldd.err;
            EXPECT_NE(ldd.out.find("libc.so"), std::string::npos) << ldd.out;
            EXPECT_EQ(ldd.out.find("SDL"), std::string::npos) << ldd.out;
            EXPECT_EQ(ldd.out.find("libX11"), std::string::npos) << ldd.out;
        }
    }
    // The window's module does link them, so the check can see a library by name.
    const auto window =
        testing_support::Run("/usr/bin/ldd", {MODE13_BINARY_DIR "/plasma/libmode13_window.so"});
    EXPECT_NE(window.out.find("libSDL2"), std::string::npos) << window.out;
    EXPECT_NE(window.out.find("libX11"), std::string::npos) << window.out;
}

// Nor do they start the iostreams, whose locale's start-up costs a short run more than
// its own work.
TEST(HeadlessBuild, NoExecutableStartsTheIostreams) {
    for (const char* build : {MODE13_HEADLESS_BINARY_DIR, MODE13_BINARY_DIR}) {
        for (const Program& p : programs) {
            const auto nm = testing_support::Run(
                "/usr/bin/nm", {"-D", "-C", "--undefined-only", Binary(build, p)});
            ASSERT_EQ(nm.status, 0) << nm.err;
            EXPECT_NE(nm.out.find("operator new"), std::string::npos) << nm.out;
            EXPECT_EQ(nm.out.find("std::ios_base::Init"), std::string::npos)
                << build << " " << p.name;
        }
    }
}

}  // namespace
