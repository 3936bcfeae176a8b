// The window and the video recorder are modules that an executable loads from its own
// folder and from nowhere else: an executable copied to a folder without them says
// what is missing in one line, and loads no module of the build tree in their place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "common/tests/run_program.h"

namespace {

namespace fs = std::filesystem;

const std::string build_plasma = MODE13_BINARY_DIR "/plasma/plasma";

// plasma alone in a folder of its own, with `module` beside it as `beside` says:
// missing, a file that is not a module, or a link to the build's module.
enum class Beside { Missing, NotAModule, TheBuildsModule };

std::string PlasmaAlone(const std::string& name, const std::string& module, Beside beside) {
    const std::string folder = testing_support::ScratchFolder(name);
    fs::copy_file(build_plasma, folder + "/plasma");
    if (beside == Beside::NotAModule) testing_support::WriteFile(folder + "/" + module, "#!\n");
    if (beside == Beside::TheBuildsModule)
        fs::create_symlink(fs::canonical(MODE13_BINARY_DIR "/plasma/" + module),
                           folder + "/" + module);
    return folder;
}

// Every library the dynamic loader opened, as LD_DEBUG=files lists them.
std::vector<std::string> Opened(const std::string& err) {
    std::vector<std::string> files;
    for (std::size_t at = err.find("file="); at != std::string::npos;
         at = err.find("file=", at + 1)) {
        const std::size_t end = err.find_first_of(" \t\n[", at);
        files.push_back(err.substr(at + 5, end - at - 5));
    }
    return files;
}

// The lines of standard error that are the program's own, not the loader's.
std::vector<std::string> OwnLines(const std::string& err) {
    static const std::regex loader(R"(^\s*[0-9]+:)");
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (!std::regex_search(line, loader)) lines.push_back(line);
    return lines;
}

struct Case {
    const char* name;
    const char* module;
    Beside beside;
    std::vector<std::string> args;
    int status;
    std::string begins, ends;  // the program's one line
};

TEST(Modules, AreLoadedFromBesideTheExecutableOnly) {
    const std::vector<std::string> record = {"--headless", "--frames", "5", "--record", "run.mp4"};
    const std::string headless = "; to run without a window, use --headless";
    const Case cases[] = {
        {"window_missing",
         "libmode13_window.so",
         Beside::Missing,
         {},
         1,
         "plasma: the window cannot be opened: there is no libmode13_window.so beside ",
         headless},
        {"window_not_a_module",
         "libmode13_window.so",
         Beside::NotAModule,
         {},
         1,
         "plasma: the window cannot be opened: ",
         headless},
        {"video_missing", "libmode13_video.so", Beside::Missing, record, 2,
         "plasma: cannot record run.mp4: the video recorder cannot be loaded (there is no "
         "libmode13_video.so beside ",
         "/plasma)"},
        {"video_not_a_module", "libmode13_video.so", Beside::NotAModule, record, 2,
         "plasma: cannot record run.mp4: the video recorder cannot be loaded (", ")"},
    };
    for (const Case& c : cases) {
        // A build without the window has no module for it.
        if (!MODE13_WINDOW_BUILD && std::string(c.module) == "libmode13_window.so") continue;
        SCOPED_TRACE(c.name);
        const std::string folder =
            PlasmaAlone(std::string("modules_") + c.name, c.module, c.beside);
        // No display either: a window opened anyhow would say that instead.
        std::vector<std::string> args = {"-C",
                                         folder,
                                         "-u",
                                         "DISPLAY",
                                         "-u",
                                         "WAYLAND_DISPLAY",
                                         "LD_DEBUG=files",
                                         folder + "/plasma"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = testing_support::Run("/usr/bin/env", args);
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::vector<std::string> own = OwnLines(run.err);
        ASSERT_EQ(own.size(), 1u) << run.err;
        EXPECT_TRUE(own[0].starts_with(c.begins)) << own[0];
        EXPECT_TRUE(own[0].ends_with(c.ends)) << own[0];
        for (const std::string& file : Opened(run.err)) {
            if (file.find("libmode13_") == std::string::npos) continue;
            EXPECT_EQ(file, folder + "/" + c.module) << "a module from elsewhere";
        }
        EXPECT_FALSE(fs::exists(folder + "/run.mp4"));
    }
}

// The module beside the executable, a link to the build's, is the one loaded.
TEST(Modules, TheModuleBesideTheExecutableRecords) {
    const std::string folder =
        PlasmaAlone("modules_video_beside", "libmode13_video.so", Beside::TheBuildsModule);
    const auto run = testing_support::Run(
        "/usr/bin/env", {"-C", folder, "LD_DEBUG=files", folder + "/plasma", "--headless",
                         "--frames", "5", "--record", "run.mkv"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(fs::file_size(folder + "/run.mkv"), 1000u);
    const std::vector<std::string> opened = Opened(run.err);
    EXPECT_NE(std::find(opened.begin(), opened.end(), folder + "/libmode13_video.so"),
              opened.end());
}

}  // namespace
