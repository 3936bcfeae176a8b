// Reading --input. A file is read whole, within the bound of a script, and then told
// apart by what it holds: a packed run by its magic, a link as one word with the
// marker, anything else as script text.
#include "common/host/run_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "common/host/output_file.h"
#include "common/host/run_binary.h"
#include "common/host/signals.h"

namespace host {

namespace {

// Scripts are text of a bounded size: a file that is not (a device, a mistake) is
// refused before it can fill the memory.
constexpr std::size_t largest_script_bytes = 64u << 20;
constexpr std::size_t longest_script_line = 4096;

std::string_view Trimmed(std::string_view text) {
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Whether the line from `start` may be longer than a script's: it is a packed run,
// or a link (one word holding the marker).
bool NotALine(std::string_view text, std::size_t start) {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (LooksPacked(bytes)) return true;
    const std::string_view line = text.substr(start, longest_script_line);
    return LooksLikeLink(line) && Trimmed(text.substr(0, start)).empty();
}

// The whole file, or an error message that names it. A line too long for a script is
// refused as soon as it is read, unless the file is not lines but a run. Read by plain
// reads, which a stop signal breaks off: a script from a pipe may keep the run waiting.
std::optional<std::string> ReadBounded(const std::string& path, std::string& text) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && StopSignal() == 0);
    if (fd < 0) return "cannot read " + path;
    struct Closed {
        int fd;
        ~Closed() { ::close(fd); }
    } closed{fd};
    // A file's text is read into the room it needs, and no more.
    struct stat file {};
    if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) &&
        static_cast<std::uintmax_t>(file.st_size) <= largest_script_bytes)
        text.reserve(static_cast<std::size_t>(file.st_size));
    char chunk[65536];
    std::size_t line_start = 0;
    int line = 1;
    bool lines = true;
    for (;;) {
        const ssize_t read = ::read(fd, chunk, sizeof chunk);
        if (read < 0 && errno == EINTR && StopSignal() == 0) continue;
        if (read < 0) return "cannot read " + path;
        if (read == 0) return std::nullopt;
        const auto got = static_cast<std::size_t>(read);
        if (text.size() + got > largest_script_bytes)
            return path + ": a script may be at most 64 MiB";
        const std::size_t from = text.size();
        text.append(chunk, got);
        for (std::size_t i = from; lines && i < text.size(); ++i) {
            if (text[i] == '\n') {
                line_start = i + 1;
                ++line;
            } else if (i - line_start >= longest_script_line) {
                lines = !NotALine(text, line_start);
                if (lines)
                    return path + ":" + std::to_string(line) + ": a line may be at most 4096 bytes";
            }
        }
    }
}

std::optional<std::string> LongLine(const std::string& path, std::string_view text) {
    int line = 1;
    for (std::size_t start = 0; start < text.size(); ++line) {
        const auto end = std::min(text.find('\n', start), text.size());
        if (end - start > longest_script_line)
            return path + ":" + std::to_string(line) + ": a line may be at most 4096 bytes";
        start = end + 1;
    }
    return std::nullopt;
}

// A run of another program is refused as a script's is, by the run it holds.
std::optional<std::string> OfProgram(const Script& script, const std::string& what,
                                     const std::string& program) {
    if (!program.empty() && script.program && *script.program != program)
        return what + " is a run of " + *script.program + ", not of " + program;
    return std::nullopt;
}

RunInput FromLink(std::string_view link, const std::string& where, const std::string& program,
                  const RunLinks* links) {
    RunInput input;
    if (links == nullptr) {
        input.error = where + "the page opens a run link from its own address (#run=...)";
        return input;
    }
    OpenedLink opened = links->open(link);
    if (!opened.script) {
        input.error = where + "the run link " + opened.error;
        return input;
    }
    input.error = OfProgram(*opened.script, where + "the run link", program);
    input.script = std::move(*opened.script);
    return input;
}

}  // namespace

RunInput ReadRunInput(const std::string& path, const std::string& program, const RunLinks* links) {
    std::error_code error;
    if (!std::filesystem::exists(path, error) && LooksLikeLink(path))
        return FromLink(path, "", program, links);
    RunInput input;
    std::string text;
    if ((input.error = ReadBounded(path, text))) return input;
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (LooksPacked(bytes)) {
        UnpackedRun run = UnpackRun(bytes);
        if (!run.script) {
            input.error =
                path + ": the packed run " +
                (run.other_version ? "is of another version of mode13: " : "is damaged: ") +
                run.error;
            return input;
        }
        input.error = OfProgram(*run.script, path, program);
        input.script = std::move(*run.script);
        return input;
    }
    if (const std::string_view word = Trimmed(text); LooksLikeLink(word))
        return FromLink(word, path + ": ", program, links);
    if ((input.error = LongLine(path, text))) return input;
    input.script = ParseScript(text);
    if (!input.script.errors.empty()) {
        const ScriptError& e = input.script.errors.front();
        input.error = path + ":" + std::to_string(e.line) + ": " + e.message;
    }
    return input;
}

bool IsLinkPath(const std::string& path) {
    constexpr std::string_view extension = ".link";
    return path.size() >= extension.size() &&
           std::equal(
               extension.begin(), extension.end(), path.end() - extension.size(),
               [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

std::optional<std::string> RunFileText(const std::string& path, const std::string& text,
                                       const std::string& site, const RunLinks* links,
                                       std::string& error) {
    if (!IsLinkPath(path)) return text;
    if (links == nullptr) {
        error = path + ": this build writes no run links";
        return std::nullopt;
    }
    const Script script = ParseScript(text);
    const std::string_view address = site.empty() ? default_link_site : std::string_view(site);
    auto link = script.errors.empty() ? links->make(address, script) : std::nullopt;
    if (!link) {
        error = path + ": the run cannot be written as a link";
        return std::nullopt;
    }
    return *link + "\n";
}

std::optional<std::string> PackRunFile(const std::string& input, const std::string& packed_path) {
    const RunInput run = ReadRunInput(input, "", nullptr);
    if (run.error) return run.error;
    if (!run.script.program) return input + " names no program, which a link needs";
    const std::vector<std::uint8_t> packed = PackRun(run.script);
    return WriteWholeFile(
        packed_path, std::string_view(reinterpret_cast<const char*>(packed.data()), packed.size()));
}

}  // namespace host
