// Installing this build tree: the mode13 command, its programs, the game's pictures and
// the manual page in a prefix of their own; removing them again; and the Debian package.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string_view>

#include "common/host/files/png_writer.h"
#include "common/tests/run_program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;

const std::vector<std::string> programs = {"noughts", "spin", "spinauto", "plasma", "fire"};

RunResult InstallInto(const std::string& prefix) {
    return testing_support::Run(MODE13_CMAKE_COMMAND,
                                {"--install", MODE13_BINARY_DIR, "--prefix", prefix});
}

RunResult Uninstall(const std::string& prefix) {
    return testing_support::Run(MODE13_SOURCE_DIR "/mode13", {"uninstall", prefix});
}

// Runs `command` in `folder`, with `environment` (NAME=value) added to this one's.
RunResult RunIn(const std::string& folder, const std::vector<std::string>& environment,
                const std::vector<std::string>& command) {
    std::vector<std::string> args = {"-C", folder};
    args.insert(args.end(), environment.begin(), environment.end());
    args.insert(args.end(), command.begin(), command.end());
    return testing_support::Run("/usr/bin/env", args);
}

// Every path under `root`, relative to it, folders with a trailing /; nothing where
// `root` does not exist.
std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> paths;
    if (!fs::exists(root)) return paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string path = fs::relative(entry.path(), root).string();
        if (entry.is_directory() && !entry.is_symlink()) path += "/";
        paths.push_back(path);
    }
    std::ranges::sort(paths);
    return paths;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::ranges::find(list, item) != list.end();
}

// True when some pixel of `p` shows a colour other than black.
bool ShowsSomething(const pc::Picture& p) {
    return std::ranges::any_of(p.pixels, [&](std::uint8_t index) {
        return p.palette[index * 3] != 0 || p.palette[index * 3 + 1] != 0 ||
               p.palette[index * 3 + 2] != 0;
    });
}

TEST(Install, OneCommandInBinAndThePartsBehindIt) {
    const std::string prefix = testing_support::ScratchFolder("install_layout") + "/prefix";
    const RunResult install = InstallInto(prefix);
    ASSERT_EQ(install.status, 0) << install.err;
    EXPECT_EQ(Tree(prefix + "/bin"), (std::vector<std::string>{"mode13"}));
    std::vector<std::string> programs_folder = {"mode13/",
                                                "mode13/fire",
                                                "mode13/libmode13_video.so",
                                                "mode13/mode13-link",
                                                "mode13/noughts",
                                                "mode13/plasma",
                                                "mode13/spin",
                                                "mode13/spinauto"};
    if (MODE13_WINDOW_BUILD) programs_folder.push_back("mode13/libmode13_window.so");
    std::ranges::sort(programs_folder);
    EXPECT_EQ(Tree(prefix + "/lib"), programs_folder);
    EXPECT_EQ(Tree(prefix + "/share/mode13/noughts"),
              (std::vector<std::string>{"3TCHOOSE.GIF", "TICTACTO.GIF", "TTTFONTS.GIF"}));
    const std::pair<const char*, const char*> copies[] = {
        {"/share/mode13/noughts/TICTACTO.GIF", "/noughts/pictures/TICTACTO.GIF"},
        {"/share/doc/mode13/README.md", "/README.md"},
    };
    for (const auto& [installed, source] : copies) {
        const std::string text = testing_support::ReadFile(prefix + installed);
        EXPECT_FALSE(text.empty()) << installed;
        EXPECT_EQ(text, testing_support::ReadFile(MODE13_SOURCE_DIR + std::string(source)))
            << installed;
    }
    const std::string page = testing_support::ReadFile(prefix + "/share/man/man6/mode13.6");
    EXPECT_NE(page.find(".TH MODE13 6"), std::string::npos);
    EXPECT_EQ(page.find("@PROJECT_VERSION@"), std::string::npos) << "the version is filled in";
}

// The installed command from a folder of no importance: every program runs, and the
// game finds the pictures installed with it, showing what the build tree's run with the
// source's pictures shows.
TEST(Install, TheCommandRunsEveryProgramFromAnyFolder) {
    const std::string scratch = testing_support::ScratchFolder("install_run");
    const std::string prefix = scratch + "/prefix";
    const std::string elsewhere = scratch + "/elsewhere";
    fs::create_directories(elsewhere);
    const RunResult install = InstallInto(prefix);
    ASSERT_EQ(install.status, 0) << install.err;
    const std::string mode13 = prefix + "/bin/mode13";

    const RunResult noughts =
        RunIn(elsewhere, {},
              {mode13, "noughts", "--headless", "--frames", "200", "--disk-speed", "instant",
               "--time", "12:00:00", "--dump-frames", "frames"});
    ASSERT_EQ(noughts.status, 0) << noughts.err;
    const auto installed = host::ReadPng(elsewhere + "/frames/000200.png");
    ASSERT_TRUE(installed) << "the 200th refresh of the installed run";
    EXPECT_TRUE(ShowsSomething(*installed));
    const auto reference = testing_support::RunHeadless(
        MODE13_BINARY_DIR "/noughts/noughts", "install_run_reference", "",
        {"--frames", "200", "--disk-speed", "instant", "--dir",
         MODE13_SOURCE_DIR "/noughts/pictures"});
    ASSERT_EQ(reference.pictures.size(), 200u) << reference.result.err;
    EXPECT_EQ(installed->pixels, reference.pictures.back().pixels);
    EXPECT_EQ(installed->palette, reference.pictures.back().palette);

    // --dir still names the game's folder, in both of its forms.
    for (const std::string& dir : {std::string("--dir=."), std::string("--dir")}) {
        std::vector<std::string> command = {mode13, "noughts",      "--headless", "--frames",
                                            "200",  "--disk-speed", "instant",    dir};
        if (dir == "--dir") command.push_back(".");
        const RunResult empty = RunIn(elsewhere, {}, command);
        EXPECT_EQ(empty.status, 1) << dir;
        EXPECT_NE(empty.err.find("cannot open the picture"), std::string::npos) << empty.err;
    }
    for (const std::string& program : programs) {
        const RunResult run =
            RunIn(elsewhere, {}, {mode13, program, "--headless", "--frames", "3"});
        EXPECT_EQ(run.status, 0) << program << ": " << run.err;
        EXPECT_EQ(run.err, "stopped after refresh 3\n") << program;
    }
    // A video is recorded by the installed module beside the programs, not the build's.
    const RunResult video =
        RunIn(elsewhere, {"LD_DEBUG=files"},
              {mode13, "plasma", "--headless", "--frames", "10", "--record", "run.mkv"});
    EXPECT_EQ(video.status, 0) << video.err;
    EXPECT_GT(fs::file_size(elsewhere + "/run.mkv"), 1000u);
    EXPECT_NE(video.err.find("file=" + prefix + "/lib/mode13/libmode13_video.so"),
              std::string::npos)
        << "the module came from elsewhere";
    if (MODE13_WINDOW_BUILD) {
        // So is the window's, which then finds no display.
        const RunResult window =
            RunIn(elsewhere, {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "LD_DEBUG=files"},
                  {mode13, "plasma"});
        EXPECT_EQ(window.status, 1);
        EXPECT_NE(window.err.find("no display to open a window on"), std::string::npos)
            << window.err;
        EXPECT_NE(window.err.find("file=" + prefix + "/lib/mode13/libmode13_window.so"),
                  std::string::npos)
            << "the window's module came from elsewhere";
    }

    // A recorded run as a link, by the installed command, replays by the installed game.
    const RunResult recorded = RunIn(elsewhere, {},
                                     {mode13, "noughts", "--headless", "--frames", "100",
                                      "--disk-speed", "instant", "--record-input", "run.replay"});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const RunResult link =
        RunIn(elsewhere, {}, {mode13, "link", "--site", "https://example.org/", "run.replay"});
    ASSERT_EQ(link.status, 0) << link.err;
    EXPECT_TRUE(link.out.starts_with("https://example.org/#run=1.noughts.")) << link.out;
    const RunResult replayed = RunIn(
        elsewhere, {},
        {mode13, "noughts", "--headless", "--input", link.out.substr(0, link.out.size() - 1)});
    EXPECT_EQ(replayed.status, 0) << replayed.err;
    EXPECT_EQ(replayed.err, "stopped after refresh 100\n");

    // A video of a recorded run is made by the program the run names, which finds its
    // files where the command finds them.
    for (const std::string& program : {std::string("fire"), std::string("noughts")}) {
        SCOPED_TRACE(program);
        const RunResult run =
            RunIn(elsewhere, {},
                  {mode13, program, "--headless", "--frames", "60", "--disk-speed", "instant",
                   "--record-input", program + ".replay"});
        ASSERT_EQ(run.status, 0) << run.err;
        const RunResult made =
            RunIn(elsewhere, {}, {mode13, "video", "--preset", "archive", program + ".replay"});
        EXPECT_EQ(made.status, 0) << made.err;
        EXPECT_NE(made.err.find(program + ": made " + program + ".mkv (60 frames, "),
                  std::string::npos)
            << made.err;
        EXPECT_TRUE(fs::exists(elsewhere + "/" + program + ".mkv"));
    }
    testing_support::WriteFile(elsewhere + "/doom.replay", "program doom\n@5 quit\n");
    testing_support::WriteFile(elsewhere + "/keys.txt", "@5 key tap A\n");

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;  // the text each holds, or nothing when empty
    };
    const Case cases[] = {
        {{}, 2, "", "usage: mode13 PROGRAM [options]"},
        {{"--help"}, 0, "       mode13 video RUN [FILE] [options]", ""},
        {{"video"}, 2, "", "mode13: video needs a recorded run"},
        {{"video", "--preset", "small"}, 2, "", "mode13: video needs a recorded run"},
        {{"video", "none.replay"}, 2, "", "mode13: cannot read the recorded run none.replay"},
        {{"video", "doom.replay"}, 2, "", "mode13: doom.replay is a run of doom, which is not"},
        {{"video", "keys.txt"}, 2, "", "mode13: keys.txt names no program"},
        {{"video", "--preset=small", "fire.replay", "--to", "0"},
         2,
         "",
         "fire: --to: a whole number from 1"},
        {{"--help"}, 0, "  spinauto   spin without its help screen", ""},
        {{"--version"}, 0, "mode13 ", ""},
        {{"tetris"}, 2, "", "mode13: 'tetris' is not a program"},
        {{"plasma", "--frobnicate"}, 2, "", "plasma: '--frobnicate' is not an option"},
        {{"fire", "--help"}, 0, "usage: fire [options]", ""},
        {{"link", "--help"}, 0, "usage: mode13 link [--site URL] FILE", ""},
        {{"link"}, 2, "", "usage: mode13 link"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> command = {mode13};
        command.insert(command.end(), c.args.begin(), c.args.end());
        const RunResult r = RunIn(elsewhere, {}, command);
        const std::string line = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.status, c.status) << line;
        if (!c.out.empty()) {
            EXPECT_NE(r.out.find(c.out), std::string::npos) << line << r.out;
        }
        if (!c.err.empty()) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << line << r.err;
            EXPECT_EQ(r.out, "") << line;
        }
    }
}

// The checkout's ./mode13 names its programs and its commands, alone (as a bad
// command line) and with --help, without setting up or building anything.
TEST(Install, TheCheckoutScriptListsItsProgramsAndCommands) {
    const RunResult alone = testing_support::Run(MODE13_SOURCE_DIR "/mode13", {});
    const RunResult help = testing_support::Run(MODE13_SOURCE_DIR "/mode13", {"--help"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.out, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, alone.err);
    std::vector<std::string> says = {
        "\n  PROGRAM [options]  ",      "\n  test  ",
        "\n  install [PREFIX]  ",       "\n  uninstall [PREFIX]  ",
        "\n  link [--site URL] FILE\n", "\n  video RUN [FILE] [options]\n"};
    for (const std::string& program : programs) says.push_back("\n  " + program + " ");
    for (const std::string& s : says) EXPECT_NE(help.out.find(s), std::string::npos) << s;
    for (const std::string& line : Lines(help.out)) EXPECT_LE(line.size(), 80u) << line;

    const RunResult bad = testing_support::Run(MODE13_SOURCE_DIR "/mode13", {"tetris"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.starts_with("mode13: 'tetris' is not a program or a command")) << bad.err;
    // A video of a run it cannot read, or of no program, is refused before any build.
    const std::string folder = testing_support::ScratchFolder("install_checkout_video");
    const std::string doom = testing_support::WriteFile(folder + "/doom.replay", "program doom\n");
    for (const auto& [args, refusal] :
         {std::pair<std::vector<std::string>, std::string>{{"video"}, "video needs a recorded run"},
          {{"video", folder + "/none.replay"}, "cannot read the recorded run"},
          {{"video", doom}, "is a run of doom, which is not a program of mode13"}}) {
        const RunResult r = testing_support::Run(MODE13_SOURCE_DIR "/mode13", args);
        EXPECT_EQ(r.status, 2) << refusal;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
    }
}

// `./mode13 web --port N` takes a port from 1 to 65535, and says in one line, before
// building anything, that a port another server listens on is in use.
TEST(Install, TheWebCommandTakesOnlyAPortItCanListenOn) {
    for (const char* port : {"0", "65536", "99999", "123456", "-1", "80x", ""}) {
        const RunResult r =
            testing_support::Run(MODE13_SOURCE_DIR "/mode13", {"web", "--port", port});
        EXPECT_EQ(r.status, 2) << port;
        EXPECT_TRUE(r.err.starts_with("mode13: --port takes a port number from 1 to 65535, not "))
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    const RunResult r = testing_support::Run(MODE13_SOURCE_DIR "/mode13", {"web", "--port", port});
    ::close(taken);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mode13: port " + port + " is in use; choose another with --port N\n");
}

// `./mode13 web --out DIR` writes the page into a folder and serves nothing: a port with
// it, or a DIR that is a file, is refused in one line before anything is built.
TEST(Install, TheWebCommandWritesThePageOnlyIntoAFolder) {
    const RunResult with_port = testing_support::Run(MODE13_SOURCE_DIR "/mode13",
                                                     {"web", "--out", "site", "--port", "8013"});
    EXPECT_EQ(with_port.status, 2);
    EXPECT_EQ(with_port.err,
              "mode13: web --out writes the page and serves nothing: --port has no use with it\n");
    const RunResult a_file = testing_support::Run(MODE13_SOURCE_DIR "/mode13",
                                                  {"web", "--out", MODE13_SOURCE_DIR "/mode13"});
    EXPECT_EQ(a_file.status, 2);
    EXPECT_EQ(a_file.err, "mode13: --out " MODE13_SOURCE_DIR "/mode13 is not a folder\n");
    const RunResult no_folder = testing_support::Run(MODE13_SOURCE_DIR "/mode13", {"web", "--out"});
    EXPECT_EQ(no_folder.status, 2);
}

// `text` with the spaces between words taken as one: groff justifies a line by widening
// them, differently as the page above it changes.
std::string Squeezed(std::string_view text) {
    std::string squeezed;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool inside_line = i > 0 && text[i - 1] != ' ' && text[i - 1] != '\n';
        if (text[i] == ' ' && inside_line) {
            while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
        }
        squeezed += text[i];
    }
    return squeezed;
}

// The page as man renders it: no warning from man or groff, and every option of the
// programs' --help, every window key and every exit status in it.
TEST(Install, TheManualPageRendersWithoutWarnings) {
    const std::string scratch = testing_support::ScratchFolder("install_man");
    const std::string prefix = scratch + "/prefix";
    const RunResult install = InstallInto(prefix);
    ASSERT_EQ(install.status, 0) << install.err;
    const RunResult man = RunIn(scratch, {"LC_ALL=C", "MANWIDTH=80"},
                                {"man", "--warnings", "-l", prefix + "/share/man/man6/mode13.6"});
    ASSERT_EQ(man.status, 0) << man.err;
    EXPECT_EQ(man.err, "");
    const std::vector<std::string> lines = Lines(man.out);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    for (const char* heading :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "PROGRAMS", "OPTIONS", "WINDOW KEYS",
          "VIDEOS OF A RUN", "INPUT SCRIPTS", "EXIT STATUS", "FILES"})
        EXPECT_TRUE(Contains(lines, heading)) << heading;
    for (const char* says :
         {"Alt+Enter", "Ctrl+F5", "Ctrl+F7", "Ctrl+F8", "Ctrl+F10", "Pause or Alt+P",
          "Ctrl+F11, Ctrl+F12", "@11   key tap Enter", "       0       A normal end",
          "       1       A run-time failure of the host", "       2       A bad command line",
          "       3       A replay that diverged", "       203     The program ran out of heap",
          "       128+N   Ended by signal N (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP, 141"})
        EXPECT_NE(Squeezed(man.out).find(Squeezed(says)), std::string::npos) << says;
    for (const std::string& program : programs)
        EXPECT_TRUE(Contains(lines, "       " + program) ||
                    man.out.find("\n       " + program + " ") != std::string::npos)
            << program;

    // The options as the programs' --help lists them, each of which the page describes.
    const RunResult help = testing_support::Run(MODE13_BINARY_DIR "/plasma/plasma", {"--help"});
    int options = 0;
    for (const std::string& line : Lines(help.out)) {
        if (!line.starts_with("  --")) continue;
        std::istringstream words(line);
        for (std::string word; words >> word && word.starts_with("--");) {
            if (word.ends_with(",")) word.pop_back();
            ++options;
            EXPECT_NE(man.out.find("       " + word), std::string::npos) << word;
        }
    }
    EXPECT_EQ(options, 25);

    // So are the video command's, in its section.
    const std::size_t videos = man.out.find("\nVIDEOS OF A RUN\n");
    ASSERT_NE(videos, std::string::npos);
    const RunResult video_help =
        testing_support::Run(MODE13_BINARY_DIR "/plasma/plasma", {"video", "--help"});
    int video_options = 0;
    for (const std::string& line : Lines(video_help.out)) {
        if (!line.starts_with("  --")) continue;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            if (!word.starts_with("--")) continue;
            if (word.ends_with(",")) word.pop_back();
            ++video_options;
            EXPECT_NE(man.out.find(word, videos), std::string::npos) << word;
        }
    }
    EXPECT_EQ(video_options, 6);
    for (const char* preset : {"share", "small", "chat", "site", "av1", "archive"})
        EXPECT_NE(man.out.find("\n       " + std::string(preset) + " ", videos), std::string::npos)
            << preset;
}

// Uninstalling removes what the install put there and nothing else: the prefix is as
// it was before, whatever else it held, however many times it was installed over.
TEST(Install, UninstallLeavesThePrefixAsItWas) {
    struct Case {
        const char* name;
        std::vector<std::string> before;  // files (and folders, with a /) already there
        int installs;
        std::vector<std::string> added;  // what the user puts in the install's folders
    };
    const Case cases[] = {
        {"missing", {}, 1, {}},
        {"empty", {"./"}, 1, {}},
        {"shared",
         {"bin/other", "lib/other/lib.so", "share/man/man6/other.6", "share/doc/other/README",
          "share/mode13/"},
         1,
         {}},
        {"twice", {"bin/other"}, 2, {}},
        {"user's file", {"bin/"}, 1, {"share/mode13/noughts/MINE.GIF", "bin/mine"}},
    };
    for (const Case& c : cases) {
        const std::string scratch = testing_support::ScratchFolder("install_uninstall");
        const std::string prefix = scratch + "/prefix";
        for (const std::string& path : c.before) {
            if (path.ends_with("/")) {
                fs::create_directories(prefix + "/" + path);
            } else {
                fs::create_directories(fs::path(prefix + "/" + path).parent_path());
                testing_support::WriteFile(prefix + "/" + path, path);
            }
        }
        const std::vector<std::string> before = Tree(prefix);
        for (int k = 0; k < c.installs; ++k) {
            const RunResult install = InstallInto(prefix);
            ASSERT_EQ(install.status, 0) << c.name << ": " << install.err;
        }
        ASSERT_TRUE(fs::is_regular_file(prefix + "/bin/mode13")) << c.name;
        std::vector<std::string> expected = before;
        for (const std::string& path : c.added) {
            testing_support::WriteFile(prefix + "/" + path, path);
            for (fs::path p = path; !p.empty(); p = p.parent_path())
                expected.push_back(p == path ? p.string() : p.string() + "/");
        }
        std::ranges::sort(expected);
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());

        const RunResult uninstall = Uninstall(prefix);
        EXPECT_EQ(uninstall.status, 0) << c.name << ": " << uninstall.err;
        EXPECT_EQ(Tree(prefix), expected) << c.name;
        EXPECT_EQ(fs::exists(prefix), !expected.empty() || !c.before.empty()) << c.name;
    }

    // Where nothing was installed there is nothing to remove.
    const std::string scratch = testing_support::ScratchFolder("install_uninstall");
    const RunResult none = Uninstall(scratch);
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("mode13 is not installed in " + scratch), std::string::npos)
        << none.err;
    EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 1) << none.err;
}

// A symbolic link inside the prefix where the install put a file or made a folder is
// removed itself, and nothing is removed through it: what it points to stays whole.
TEST(Install, UninstallRemovesALinkNeverWhatItPointsTo) {
    struct Case {
        const char* name;
        std::string link;    // in the prefix, where the install put a file or a folder
        std::string target;  // outside it: a file, or a folder (with a /) of the same names
    };
    const Case cases[] = {
        {"file", "share/doc/mode13/README.md", "README.md"},
        {"folder", "share/mode13/noughts", "pictures/"},
        {"folder above files", "share/doc", "doc/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string scratch = testing_support::ScratchFolder("install_links");
        const std::string prefix = scratch + "/prefix";
        const std::string outside = scratch + "/outside";
        const RunResult install = InstallInto(prefix);
        ASSERT_EQ(install.status, 0) << install.err;
        // What the link points to holds what the install put at the link's place.
        const std::string target = outside + "/" + c.target;
        fs::create_directories(fs::path(target).parent_path());
        fs::copy(prefix + "/" + c.link, target, fs::copy_options::recursive);
        fs::remove_all(prefix + "/" + c.link);
        fs::create_symlink(target, prefix + "/" + c.link);
        const std::vector<std::string> before = Tree(outside);
        ASSERT_FALSE(before.empty());

        const RunResult uninstall = Uninstall(prefix);
        EXPECT_EQ(uninstall.status, 0) << uninstall.err;
        EXPECT_EQ(Tree(outside), before);
        EXPECT_FALSE(fs::is_symlink(prefix + "/" + c.link)) << "the link is left";
        EXPECT_EQ(Tree(prefix), std::vector<std::string>{}) << uninstall.err;
    }
}

// The Debian package holds the programs, the pictures and the page under /usr, names
// the libraries the executables need, and installs and removes cleanly: into a folder
// of its own with a package database of its own, never into this machine's.
TEST(Package, TheDebHoldsEverythingAndInstallsAndRemovesCleanly) {
    const std::string scratch = testing_support::ScratchFolder("package");
    const RunResult cpack = testing_support::Run(
        MODE13_CPACK_COMMAND,
        {"-G", "DEB", "--config", MODE13_BINARY_DIR "/CPackConfig.cmake", "-B", scratch});
    ASSERT_EQ(cpack.status, 0) << cpack.out << cpack.err;
    std::string deb;
    for (const auto& entry : fs::directory_iterator(scratch))
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << cpack.out;

    const RunResult contents = testing_support::Run("/usr/bin/dpkg-deb", {"-c", deb});
    ASSERT_EQ(contents.status, 0) << contents.err;
    std::vector<std::string> files;
    for (const std::string& line : Lines(contents.out))
        files.push_back(line.substr(line.find("./") + 1));
    std::vector<std::string> expected = {"/usr/bin/mode13",
                                         "/usr/share/man/man6/mode13.6",
                                         "/usr/share/mode13/noughts/3TCHOOSE.GIF",
                                         "/usr/share/mode13/noughts/TICTACTO.GIF",
                                         "/usr/share/mode13/noughts/TTTFONTS.GIF",
                                         "/usr/share/doc/mode13/README.md",
                                         "/usr/lib/mode13/libmode13_video.so",
                                         "/usr/lib/mode13/mode13-link"};
    for (const std::string& program : programs) expected.push_back("/usr/lib/mode13/" + program);
    if (MODE13_WINDOW_BUILD) expected.push_back("/usr/lib/mode13/libmode13_window.so");
    for (const std::string& file : expected) EXPECT_TRUE(Contains(files, file)) << file;
    EXPECT_FALSE(std::ranges::any_of(files, [](const std::string& f) {
        return f.find("install-manifest") != f.npos;
    })) << "dpkg keeps its own record";

    const RunResult depends = testing_support::Run("/usr/bin/dpkg-deb", {"-f", deb, "Depends"});
    ASSERT_EQ(depends.status, 0) << depends.err;
    std::vector<std::string> libraries = {"libc6", "libpng16-16", "libgif7"};
    if (MODE13_WINDOW_BUILD) libraries.push_back("libsdl2-2.0-0");
    for (const std::string& library : libraries)
        EXPECT_NE(depends.out.find(library), std::string::npos) << library << " in " << depends.out;

    const std::string root = scratch + "/root";
    const std::string admin = scratch + "/dpkg";
    for (const char* dir : {"/info", "/updates", "/triggers"}) fs::create_directories(admin + dir);
    testing_support::WriteFile(admin + "/status", "");
    testing_support::WriteFile(admin + "/available", "");
    fs::create_directories(root);
    auto dpkg = [&](std::vector<std::string> args) {
        std::vector<std::string> all = {"--admindir=" + admin, "--instdir=" + root,
                                        "--force-not-root", "--force-depends",
                                        "--force-script-chrootless"};
        all.insert(all.end(), args.begin(), args.end());
        return testing_support::Run("/usr/bin/dpkg", all);
    };
    const RunResult installed = dpkg({"-i", deb});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    const RunResult plasma =
        RunIn(scratch, {}, {root + "/usr/bin/mode13", "plasma", "--headless", "--frames", "3"});
    EXPECT_EQ(plasma.status, 0) << plasma.err;
    const RunResult removed = dpkg({"-r", "mode13"});
    EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_EQ(Tree(root), std::vector<std::string>{});
}

}  // namespace
