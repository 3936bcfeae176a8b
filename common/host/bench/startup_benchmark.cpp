// Start-up: `plasma --headless --frames 1` beside an empty main that loads the same
// libraries, as whole processes from their start to their exit. The two run in turn,
// A B A B ..., and each pair gives one ratio, so that a machine whose speed drifts
// during the measurement still compares like with like; the medians are printed.
//   startup_benchmark [PAIRS]      (default 400, after 20 pairs not counted)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string plasma = MODE13_BINARY_DIR "/plasma/plasma";
const std::string empty_main = MODE13_BINARY_DIR "/common/host/bench/empty_main";

// The wall time of one run, in microseconds; its output goes nowhere.
double RunUs(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (failed != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "startup_benchmark: %s did not run\n", argv[0]);
        std::exit(1);
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
    const std::vector<std::string> a = {plasma, "--headless", "--frames", "1"};
    const std::vector<std::string> b = {empty_main};
    for (int k = 0; k < 20; ++k) {
        RunUs(a);
        RunUs(b);
    }
    std::vector<double> a_us, b_us, ratios;
    for (int k = 0; k < pairs; ++k) {
        a_us.push_back(RunUs(a));
        b_us.push_back(RunUs(b));
        ratios.push_back(a_us.back() / b_us.back());
    }
    std::printf("plasma --headless --frames 1   median %7.0f us\n", Median(a_us));
    std::printf("empty main, same libraries     median %7.0f us\n", Median(b_us));
    std::printf("ratio, pair by pair            median %7.3f (quartiles %.3f to %.3f), %d pairs\n",
                Median(ratios), Quantile(ratios, 0.25), Quantile(ratios, 0.75), pairs);
    return 0;
}
