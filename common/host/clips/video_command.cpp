// The video command.
#include "common/host/clips/video_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "common/host/output_file.h"
#include "common/host/printable.h"
#include "common/host/progress.h"
#include "common/host/replay.h"
#include "common/host/signals.h"
#include "common/pc/clock.h"

namespace host {

namespace {

// At most this many second passes for chat: the first lands within a few per cent of
// its aim, the next ones correct it.
constexpr int chat_second_passes = 3;
constexpr long wait_poll_ns = 20'000'000;

// A file's name in a line is outside text: what a terminal would act on is escaped.
void Tell(const std::string& line) {
    std::fputs((Printable(line) + "\n").c_str(), stderr);
}

std::string Megabytes(std::uintmax_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// The last refresh of the run the script makes, where the script says.
std::optional<std::uint64_t> LastRefresh(const Script& script) {
    if (script.end) return script.end->refreshes;
    if (script.settings.frames) return script.settings.frames;
    std::optional<pc::Micros> quit;
    for (const pc::InputEvent& e : script.events)
        if (e.kind == pc::InputKind::Quit) quit = std::min(quit.value_or(e.time_us), e.time_us);
    if (!quit) return std::nullopt;
    std::uint64_t last = 0;
    while (pc::PictureTimeUs(last + 1) <= *quit) ++last;
    return last;
}

// The refresh where a replay cut short at `to` is still checked: its first check at or
// after `to`, so that every picture of the video has been held against the recording.
std::optional<std::uint64_t> CheckedStop(const Script& script, std::uint64_t to) {
    const auto check = script.checks.lower_bound(to);
    if (check == script.checks.end()) return std::nullopt;
    return check->first;
}

// A folder of its own for the passes' files, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code ec;
        std::string pattern =
            (std::filesystem::temp_directory_path(ec) / "mode13-video-XXXXXX").string();
        if (ec) pattern = "/tmp/mode13-video-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The whole of the file `from` as the output `to`; an error message when it cannot be.
std::optional<std::string> CopyInto(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return "cannot read " + from;
    OutputFile out;
    if (auto error = out.Open(to)) return error;
    char chunk[1 << 16];
    while (in) {
        in.read(chunk, sizeof chunk);
        out.Write(std::string_view(chunk, static_cast<std::size_t>(in.gcount())));
    }
    if (in.bad()) return "cannot read " + from;
    return out.Commit();
}

// What the video command's run ends with, as the command's own status: a run that
// replayed as recorded has made its video, whatever the program's status was.
int CommandStatus(int run_status) {
    if (run_status == 1 || run_status == 2 || run_status == exit_replay_diverged ||
        run_status >= 128)
        return run_status;
    return 0;
}

class VideoMaker {
public:
    VideoMaker(const std::string& name, ProgramEntry program, const Platform& platform)
        : name_(name), program_(program), platform_(platform) {}

    int Make(const VideoCommand& command);

private:
    // One run that records `path` with `settings`, its progress shown as the share of
    // the whole from `start`; in this process, or in a child forked for it.
    int Pass(const VideoSettings& settings, const std::string& path, double start, double share,
             bool in_a_child);
    int Chat(const VideoSettings& settings);

    std::string name_;
    ProgramEntry program_;
    const Platform& platform_;
    Options options_;
    Script script_;
    bool gif_ = false;
    std::uint64_t from_ = 1;
    std::optional<std::uint64_t> to_;
    std::uint64_t frames_ = 0;
    std::string file_;
    std::int64_t size_limit_ = default_size_limit_bytes;
    // The frames recorded by a pass in this process.
    std::uint64_t recorded_ = 0;
};

int VideoMaker::Pass(const VideoSettings& settings, const std::string& path, double start,
                     double share, bool in_a_child) {
    const auto run = [&] {
        Options options = options_;
        options.record = path;
        Progress progress(name_ + ": " + Printable(file_), frames_, start, share);
        VideoRun video;
        video.gif = gif_;
        video.settings = settings;
        video.from = from_;
        video.to = to_;
        video.recorded = [&](std::uint64_t refresh) {
            progress.Update(refresh - from_ + 1);
            ++recorded_;
        };
        const int status =
            CommandStatus(RunWithOptions(name_, options, program_, platform_, &video, &script_));
        if (status == 0) progress.Update(frames_);
        progress.End();
        return status;
    };
    if (!in_a_child) return run();
    // Nothing is buffered twice, and the child starts the program from its first
    // statement, as a fresh process would.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        Tell(name_ + ": cannot start a pass of the video: " + std::strerror(errno));
        return 1;
    }
    if (child == 0) std::exit(run());
    int wstatus = 0;
    bool stopping = false;
    for (;;) {
        const pid_t done = ::waitpid(child, &wstatus, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) return 1;
        // A signal to this process alone reaches the pass too.
        if (const int signal = StopSignal(); signal != 0 && !stopping) {
            ::kill(child, signal);
            stopping = true;
        }
        const timespec pause{0, wait_poll_ns};
        ::nanosleep(&pause, nullptr);
    }
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    return WIFSIGNALED(wstatus) ? 128 + WTERMSIG(wstatus) : 1;
}

int VideoMaker::Chat(const VideoSettings& settings) {
    const ScratchFolder scratch;
    if (scratch.Path().empty()) {
        Tell(name_ + ": cannot make a folder for the video's passes: " + std::strerror(errno));
        return 1;
    }
    const std::string stats = scratch.Path() + "/passes.log";
    const auto size_of = [](const std::string& path) -> std::int64_t {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        return ec ? -1 : static_cast<std::int64_t>(size);
    };

    // The first pass at the best quality: a clip short enough to fit at that is kept.
    VideoSettings first = settings;
    first.pass = 1;
    first.stats = stats;
    first.quality = chat_best_quality;
    const std::string first_path = scratch.Path() + "/first.mp4";
    if (const int status = Pass(first, first_path, 0, 0.5, true)) return status;
    std::string chosen;
    std::int64_t chosen_size = -1;
    const std::int64_t first_size = size_of(first_path);
    std::int64_t smallest = first_size;
    if (first_size >= 0 && first_size <= size_limit_) {
        chosen = first_path;
        chosen_size = first_size;
    }
    // Otherwise second passes at the rate that fills the limit, each aimed again by how
    // far the last one missed, the largest that fits kept.
    std::int64_t bitrate = settings.bitrate;
    bool done = !chosen.empty();
    for (int attempt = 0; !done && attempt < chat_second_passes; ++attempt) {
        VideoSettings second = settings;
        second.pass = 2;
        second.stats = stats;
        second.bitrate = bitrate;
        const std::string path = scratch.Path() + "/second-" + std::to_string(attempt) + ".mp4";
        if (const int status = Pass(second, path, 0.5, 0.5, true)) return status;
        const std::int64_t size = size_of(path);
        if (size < 0) break;
        smallest = std::min(smallest, size);
        if (size <= size_limit_ && size > chosen_size) {
            chosen = path;
            chosen_size = size;
        }
        done = ChatFits(size, size_limit_);
        bitrate = CorrectChatBitrate(bitrate, size, size_limit_);
    }
    if (chosen.empty()) {
        Tell(name_ + ": " + file_ + ": the clip does not fit in " + Megabytes(size_limit_) +
             " (the smallest pass made " + Megabytes(smallest > 0 ? smallest : 0) +
             "); give a larger --size-limit or a shorter clip (--from, --to)");
        return 1;
    }
    if (auto error = CopyInto(chosen, file_)) {
        Tell(name_ + ": " + *error);
        return 1;
    }
    return 0;
}

int VideoMaker::Make(const VideoCommand& command) {
    options_.headless = true;
    options_.quiet = true;
    options_.dir = command.dir;
    // A run from standard input is read once; the passes take the script as read.
    const bool from_input = command.run == "-";
    if (from_input && command.file.empty()) {
        Tell(name_ + ": a run from standard input needs the video's FILE");
        return 2;
    }
    options_.input = from_input ? "/dev/stdin" : command.run;
    if (auto status = ReadInput(name_, options_, script_, platform_.links)) return *status;
    const std::optional<std::uint64_t> last = LastRefresh(script_);
    if (!last && !command.to) {
        Tell(name_ + ": " + (from_input ? std::string("the run on standard input") : command.run) +
             " does not say where the run ends; give the last refresh with --to M");
        return 2;
    }
    if (last && command.to && *command.to > *last) {
        Tell(name_ + ": --to " + std::to_string(*command.to) + ": the run ends at refresh " +
             std::to_string(*last));
        return 2;
    }
    const std::uint64_t to = command.to ? *command.to : *last;
    if (command.from > to) {
        Tell(name_ + ": --from " + std::to_string(command.from) + ": the run ends at refresh " +
             std::to_string(to));
        return 2;
    }
    from_ = command.from;
    frames_ = to - from_ + 1;
    // To the run's end unless it ends sooner: a replay then runs on to its next check,
    // so that every picture of the video is one the recording vouches for.
    if (!last || to < *last) {
        to_ = to;
        std::optional<std::uint64_t> stop = to;
        if (script_.Replay()) stop = CheckedStop(script_, to);
        if (stop && (!last || *stop < *last)) {
            options_.frames = stop;
        } else if (!script_.Replay()) {
            options_.frames = to;
        }
    }

    gif_ = command.choice.gif;
    file_ = command.file;
    if (file_.empty()) {
        const std::string_view extension = VideoExtension(PresetCodec(command.choice.preset));
        file_ = std::filesystem::path(command.run).replace_extension(extension).string();
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(file_, ec))) {
            Tell(name_ + ": " + file_ +
                 " is there already; name it as FILE to replace it, or "
                 "name another");
            return 2;
        }
    }
    if (auto error = CheckOutputPath(file_)) {
        Tell(name_ + ": " + *error);
        return 2;
    }
    // The video made over the run it is made from would leave neither.
    if (!from_input) {
        const std::optional<std::string> video_place = OutputPlace(file_);
        if (video_place && video_place == OutputPlace(command.run)) {
            Tell(name_ + ": " + file_ + " is the run " + command.run +
                 " itself; name another FILE");
            return 2;
        }
    }
    size_limit_ = command.choice.size_limit;
    const VideoSettings settings = SettingsFor(command.choice, frames_);
    const int status = !gif_ && command.choice.preset == VideoPreset::Chat
                           ? Chat(settings)
                           : Pass(settings, file_, 0, 1, false);
    if (status != 0) return status;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(file_, ec);
    std::string made;
    if (recorded_ > 0) made = std::to_string(recorded_) + " frames";
    if (!ec) made += (made.empty() ? "" : ", ") + Megabytes(bytes);
    Tell(name_ + ": made " + file_ + (made.empty() ? "" : " (" + made + ")"));
    return 0;
}

}  // namespace

int MakeVideo(const std::string& name, int argc, const char* const* argv, ProgramEntry program,
              const Platform& platform) {
    const VideoParseResult parsed = ParseVideoCommand(name, argc, argv);
    if (parsed.outcome == ParseResult::Outcome::Exit) return parsed.status;
    VideoMaker maker(name, program, platform);
    return maker.Make(parsed.command);
}

}  // namespace host
