// Test support: child processes with captured output.
#include "common/tests/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/host/files/png_writer.h"

namespace testing_support {

RunResult Run(const std::string& binary, const std::vector<std::string>& args) {
    static int counter = 0;
    // ScratchFolder empties the folder it is given, so the process id and the counter keep runs of
    // parallel test processes, and repeated runs in one process, out of each other's output.
    const std::string base =
        ScratchFolder("run_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    const std::string out_path = base + "/out", err_path = base + "/err";
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer. The others point into binary
        // and args, which outlive the call.
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
        // from the parent, which then sees status 127.
        _exit(127);
    }
    int wstatus = 0;
    // The output files are complete only once the child has ended, so the wait comes before
    // reading them.
    waitpid(child, &wstatus, 0);
    RunResult r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = ReadFile(out_path);
    r.err = ReadFile(err_path);
    EXPECT_EQ(r.err.find(" is not modelled"), std::string::npos) << binary << ": " << r.err;
    return r;
}

HeadlessRun RunHeadless(const std::string& binary, const std::string& name,
                        const std::string& script, const std::vector<std::string>& extra) {
    const std::string dir = ScratchFolder(name);
    std::vector<std::string> args = {"--headless", "--time", "12:00:00", "--dump-frames",
                                     dir + "/frames"};
    if (!script.empty()) {
        args.push_back("--input");
        args.push_back(WriteFile(dir + "/script.txt", script));
    }
    args.insert(args.end(), extra.begin(), extra.end());
    HeadlessRun run;
    run.result = Run(binary, args);
    // Dumped pictures are numbered from 1, so pictures[0] is refresh 1. The first number without a
    // readable PNG ends the series.
    for (int k = 1;; ++k) {
        char file[32];
        std::snprintf(file, sizeof file, "/frames/%06d.png", k);
        auto picture = host::ReadPng(dir + file);
        if (!picture) break;
        run.pictures.push_back(*picture);
    }
    return run;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that did not open gives no characters, which leaves the string empty.
    s << in.rdbuf();
    return s.str();
}

std::string ScratchFolder(const std::string& name) {
    auto path = std::filesystem::path(MODE13_BINARY_DIR) / "scratch" / name;
    // Clearing first keeps an earlier run's frames from being read as this run's.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path.string();
}

std::string WriteFile(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace testing_support
