// The window's clips made into videos by child processes: each is this executable's
// video command (`PROGRAM video - FILE ...`), given the clip's replay on its standard
// input, at idle priority, so that it takes only the cores the run leaves. One video is
// made at a time; the others wait their turn.
#pragma once

#include <sys/types.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/host/clips.h"

namespace host {

// The arguments of the video command that makes `clip`'s video, after the program's
// name; the replay comes on standard input.
std::vector<std::string> ClipCommand(const Clip& clip);

class ChildClips final : public ClipMaker {
public:
    ChildClips() = default;
    ~ChildClips() override;
    ChildClips(const ChildClips&) = delete;
    ChildClips& operator=(const ChildClips&) = delete;

    std::optional<std::string> Make(Clip clip) override;
    std::vector<std::string> Poll() override;
    bool FinishAll(const std::string& program) override;

private:
    struct Making {
        pid_t pid = -1;
        int errors = -1;  // the read end of the child's standard error
        std::string path;
        std::string pending;  // what it wrote that is not yet a whole line
        std::string last_line;
    };
    // Starts the next clip waiting, if none is being made: nothing, or why it failed.
    std::optional<std::string> StartNext();
    // Reads what the child wrote; each whole line to `lines`.
    void ReadErrors(std::vector<std::string>* lines);
    // How the video being made ended, once its child has: the line that says so, and
    // whether the child said anything itself.
    struct Ended {
        std::string line;
        bool child_said = false;
    };
    // What it wrote last goes to `lines`.
    std::optional<Ended> Reap(bool wait, std::vector<std::string>* lines = nullptr);

    std::deque<Clip> waiting_;
    std::optional<Making> making_;
    int failed_ = 0;
};

}  // namespace host
