// How far a long piece of work has come, on standard error: on a terminal, a bar redrawn
// in place as it moves; elsewhere (a log, a pipe) a plain line at each tenth, so that a
// reader of the log sees it move without a line a frame.
#pragma once

#include <cstdint>
#include <string>

namespace host {

class Progress {
public:
    // `label` names the work ("plasma: run.mp4"); the work is `total` steps, the share
    // from `start` (0 to 1) to `start + share` of the whole that is shown.
    Progress(std::string label, std::uint64_t total, double start = 0, double share = 1);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(std::uint64_t done);
    // The bar's line ends; nothing more is drawn.
    void End();

    // The line or bar for `percent` of the whole.
    static std::string Line(const std::string& label, int percent);
    static std::string Bar(const std::string& label, int percent);

private:
    std::string label_;
    std::uint64_t total_;
    double start_;
    double share_;
    bool terminal_;
    int shown_ = -1;
    bool ended_ = false;
};

}  // namespace host
