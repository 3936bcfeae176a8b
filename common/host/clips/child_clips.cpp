// Child processes are started with posix_spawn from /proc/self/exe, the very executable
// that runs, whose folder holds the modules the video needs.
#include "common/host/clips/child_clips.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/host/signals.h"

extern char** environ;

namespace host {

namespace {

constexpr const char* self = "/proc/self/exe";
constexpr int poll_interval_ms = 100;

void Tell(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
}

std::string SizeText(const RecordSize& size) {
    if (size.native) return "native";
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string MegabytesText(std::int64_t bytes) {
    char text[32];
    // Six decimals of a million bytes keep the limit exact to the byte: 10500001 becomes
    // 10.500001.
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(bytes) / 1e6);
    return text;
}

// A file in memory that holds `text`, at its start; -1 when it cannot be made.
int MemoryFile(const std::string& text) {
    // Close-on-exec keeps this descriptor itself out of the child, which gets the replay only as
    // the duplicate made on its standard input.
    const int fd = ::memfd_create("mode13-clip", MFD_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t written = 0;
    while (written < text.size()) {
        // A write may take only part of the text, so the loop goes on from what was written; an
        // interrupted one is tried again.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        written += static_cast<std::size_t>(n);
    }
    // A duplicated descriptor shares its file offset, so without the rewind the child would start
    // reading at the end and find no replay.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The reason a child's last line gives, without the program's name before it.
std::string Reason(const std::string& line) {
    // Cuts at the first colon and space: "prog: disk full" gives "disk full".
    const std::size_t colon = line.find(": ");
    return colon == std::string::npos ? line : line.substr(colon + 2);
}

}  // namespace

std::vector<std::string> ClipCommand(const Clip& clip) {
    std::vector<std::string> args = {"video", "-", clip.path};
    // A GIF gets none of the preset, size and limit options, and the size limit goes only with the
    // chat preset.
    if (!clip.choice.gif) {
        args.push_back("--preset=" + std::string(PresetName(clip.choice.preset)));
        if (clip.choice.size) args.push_back("--record-size=" + SizeText(*clip.choice.size));
        if (clip.choice.preset == VideoPreset::Chat)
            args.push_back("--size-limit=" + MegabytesText(clip.choice.size_limit));
    }
    args.push_back("--from=" + std::to_string(clip.first));
    // A clip without a last refresh gets no --to, so its video goes on to the run's end.
    if (clip.last) args.push_back("--to=" + std::to_string(*clip.last));
    // Given with its option in one word, so that no folder's name is taken for an option.
    args.push_back("--dir=" + clip.dir);
    return args;
}

ChildClips::~ChildClips() {
    // A run that never finished its clips (it failed before) leaves no child behind.
    if (making_) {
        ::kill(making_->pid, SIGTERM);
        // Blocks until the child has ended, so that it is collected and its pipe closed.
        Reap(true);
    }
}

std::optional<std::string> ChildClips::Make(Clip clip) {
    // The clip joins the queue even when nothing is being made, so older clips keep their turn.
    // While a video is being made, a later Poll or FinishAll starts this one.
    waiting_.push_back(std::move(clip));
    if (making_) return std::nullopt;
    if (auto failed = StartNext()) {
        ++failed_;
        return failed;
    }
    return std::nullopt;
}

std::optional<std::string> ChildClips::StartNext() {
    if (making_ || waiting_.empty()) return std::nullopt;
    const Clip clip = std::move(waiting_.front());
    // The clip leaves the queue before anything can fail, so a failed start is not tried again.
    // The callers count the failure in failed_.
    waiting_.pop_front();
    const int replay = MemoryFile(clip.replay);
    if (replay < 0)
        return "cannot hand the clip to its video: " + std::string(std::strerror(errno));
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        // Saved first, because the close may overwrite errno.
        const int error = errno;
        ::close(replay);
        return "cannot hand the clip to its video: " + std::string(std::strerror(error));
    }
    std::vector<std::string> args = ClipCommand(clip);
    args.insert(args.begin(), "mode13-video");
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the spawn is done.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, replay, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, errors[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Idle priority: the video gets a core only when nothing else wants it, the run
    // least of all.
    sched_param idle{};
    // SCHED_IDLE accepts no static priority but 0.
    idle.sched_priority = 0;
    posix_spawnattr_setschedpolicy(&attributes, SCHED_IDLE);
    posix_spawnattr_setschedparam(&attributes, &idle);
    sigset_t none;
    // A child inherits the signal mask of the thread that spawns it. An empty one lets the SIGTERM
    // that ends a video through, even if that thread blocks it.
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags posix_spawn ignores the scheduling and the mask set above.
    posix_spawnattr_setflags(&attributes,
                             static_cast<short>(POSIX_SPAWN_SETSCHEDULER | POSIX_SPAWN_SETSIGMASK));
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, self, &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    ::close(replay);
    ::close(errors[1]);
    // posix_spawn returns its error number instead of setting errno.
    if (spawned != 0) {
        ::close(errors[0]);
        return "cannot start the video of the clip: " + std::string(std::strerror(spawned));
    }
    ::fcntl(errors[0], F_SETFL, ::fcntl(errors[0], F_GETFL) | O_NONBLOCK);
    Making making;
    making.pid = pid;
    making.errors = errors[0];
    making.path = clip.path;
    making_ = std::move(making);
    return std::nullopt;
}

void ChildClips::ReadErrors(std::vector<std::string>* lines) {
    if (!making_ || making_->errors < 0) return;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(making_->errors, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // The pipe is non-blocking, so this ends the loop both when nothing is there for now and
        // when the child has closed its end.
        if (n <= 0) break;
        making_->pending.append(chunk, static_cast<std::size_t>(n));
    }
    // Takes out whole lines and leaves the rest for the next read: "a\nb" gives the line "a" and
    // keeps "b" pending.
    for (std::size_t end; (end = making_->pending.find('\n')) != std::string::npos;) {
        std::string line = making_->pending.substr(0, end);
        making_->pending.erase(0, end + 1);
        // A terminal's bar redraws with carriage returns: the last state is the line.
        if (const std::size_t back = line.rfind('\r'); back != std::string::npos)
            line.erase(0, back + 1);
        if (line.empty()) continue;
        making_->last_line = line;
        if (lines != nullptr) lines->push_back(line);
    }
}

std::optional<ChildClips::Ended> ChildClips::Reap(bool wait, std::vector<std::string>* lines) {
    if (!making_) return std::nullopt;
    int wstatus = 0;
    pid_t done;
    do {
        done = ::waitpid(making_->pid, &wstatus, wait ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    // With WNOHANG, zero means that the child is still running.
    if (done == 0) return std::nullopt;
    // Read once more after the child's end and before the pipe is closed, or what it wrote since
    // the last read, often the reason for a failure, would be lost.
    ReadErrors(lines);
    ::close(making_->errors);
    // Moved out before the reset, since the messages below still need the path and the last line.
    // The reset is what lets StartNext begin another clip.
    const Making made = std::move(*making_);
    making_.reset();
    const bool said = !made.last_line.empty();
    if (done == made.pid && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0)
        return Ended{made.path + " is ready", said};
    ++failed_;
    if (said) return Ended{"no video " + made.path + ": " + Reason(made.last_line), true};
    // A child ended by a signal has no exit status and is reported as -1.
    return Ended{"no video " + made.path + ": its maker ended with status " +
                     std::to_string(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1),
                 false};
}

std::vector<std::string> ChildClips::Poll() {
    std::vector<std::string> said;
    // Draining the pipe on each poll keeps a talkative child from blocking on a full one; the
    // lines are not passed on, but last_line is kept for Reap.
    ReadErrors(nullptr);
    if (auto ended = Reap(false)) said.push_back(ended->line);
    if (!making_) {
        if (auto failed = StartNext()) {
            ++failed_;
            said.push_back(*failed);
        }
    }
    return said;
}

bool ChildClips::FinishAll(const std::string& program) {
    if (!making_ && waiting_.empty()) return failed_ == 0;
    const std::size_t left = waiting_.size() + (making_ ? 1 : 0);
    Tell(program + ": the window is closed; finishing " +
         (left == 1 ? std::string("the clip's video") : std::to_string(left) + " clips' videos") +
         " first");
    while (making_ || !waiting_.empty()) {
        if (!making_) {
            if (auto failed = StartNext()) {
                ++failed_;
                Tell(program + ": " + *failed);
            }
            // Each StartNext takes one clip off the queue, so failed starts cannot keep this loop
            // going for ever.
            continue;
        }
        if (StopSignal() != 0) {
            ::kill(making_->pid, SIGTERM);
            const std::string path = making_->path;
            Reap(true);
            Tell(program + ": stopped: no video " + path);
            for (const Clip& clip : waiting_) Tell(program + ": stopped: no video " + clip.path);
            waiting_.clear();
            return false;
        }
        // Sleeps until the child writes or the interval is over, so a stop signal or a silent
        // child's end is noticed within about 100 ms.
        pollfd watch{making_->errors, POLLIN, 0};
        ::poll(&watch, 1, poll_interval_ms);
        std::vector<std::string> lines;
        ReadErrors(&lines);
        const std::optional<Ended> ended = Reap(false, &lines);
        for (const std::string& line : lines) Tell(line);
        // The child's own lines said how it ended, where it said any.
        if (ended && !ended->child_said) Tell(program + ": " + ended->line);
    }
    // Counts failures since the start of the run, including those that Make or Poll already
    // reported.
    return failed_ == 0;
}

}  // namespace host
