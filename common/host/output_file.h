// A file the host writes: under a temporary name in the same folder, renamed to its
// own only once it is complete, so that no empty or partial file is ever left under
// the final name. A target that is something else than a regular file (a device, a
// pipe, a link to one) is written in place and never replaced. New files get the usual
// permissions (0666 less the umask). Every failure, closing included, is an error that
// names the file and the reason.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace host {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // an uncommitted file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // An error message, or nothing when the file is open for writing.
    std::optional<std::string> Open(const std::string& path);
    // The open file, for writers that take a C stream.
    std::FILE* Stream() const { return stream_; }
    // Hands the stream to a writer that closes it itself; Commit then only renames.
    std::FILE* Release();
    void Write(std::string_view bytes);
    // Closes the file and gives it its name; an error message if any write failed.
    std::optional<std::string> Commit();
    // Removes what was written.
    void Abandon();
    const std::string& Path() const { return path_; }

private:
    std::string Failed(int error) const;

    std::string path_;
    std::string temporary_;  // empty when the target is written in place
    std::FILE* stream_ = nullptr;
    bool released_ = false;
    int error_ = 0;
};

// The whole of `bytes` as the file at `path`; an error message when it cannot be.
std::optional<std::string> WriteWholeFile(const std::string& path, std::string_view bytes);

// Whether a file can be made at `path`: its folder exists and can be written, and
// `path` is not a folder. An error message when not.
std::optional<std::string> CheckOutputPath(const std::string& path);

}  // namespace host
