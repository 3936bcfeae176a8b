// Progress on standard error.
#include "common/host/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace host {

namespace {

constexpr int bar_width = 30;
constexpr int line_step_percent = 10;

}  // namespace

// A total of 0 counts as 1, so that Update never divides by zero.
Progress::Progress(std::string label, std::uint64_t total, double start, double share)
    : label_(std::move(label)),
      total_(std::max<std::uint64_t>(total, 1)),
      start_(start),
      share_(share),
      terminal_(::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
    End();
}

std::string Progress::Line(const std::string& label, int percent) {
    return label + ": " + std::to_string(percent) + " %\n";
}

// The return at the front redraws over the last bar, and no newline follows. The filled part
// rounds down: 50 % gives 15 marks, 99 % gives 29. `percent` must lie in 0 to 100, or one of the
// two lengths goes negative.
std::string Progress::Bar(const std::string& label, int percent) {
    const int filled = percent * bar_width / 100;
    return "\r" + label + " [" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(bar_width - filled), '.') + "] " +
           std::to_string(percent) + " %";
}

void Progress::Update(std::uint64_t done) {
    if (ended_) return;
    const double fraction =
        start_ + share_ * static_cast<double>(std::min(done, total_)) / static_cast<double>(total_);
    // The small addition keeps a product just under a whole number from losing one: 0.29 * 100.0
    // comes out slightly below 29 and would be cut to 28.
    const int percent = std::clamp(static_cast<int>(fraction * 100.0 + 1e-9), 0, 100);
    if (terminal_) {
        if (percent == shown_) return;
        shown_ = percent;
        std::fputs(Bar(label_, percent).c_str(), stderr);
        return;
    }
    // A line at each tenth reached, the first at the first tenth.
    const int step = percent / line_step_percent * line_step_percent;
    // 37 % gives step 30, written only if no line for 30 or more came before. A jump from 10 to 37
    // writes one line, for 30.
    if (step == 0 || step <= shown_) return;
    shown_ = step;
    std::fputs(Line(label_, step).c_str(), stderr);
}

void Progress::End() {
    if (ended_) return;
    ended_ = true;
    // A share that is not the last leaves the bar's line to the next one.
    if (terminal_ && shown_ >= 0 && start_ + share_ >= 1.0 - 1e-9) std::fputs("\n", stderr);
}

}  // namespace host
