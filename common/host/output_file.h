// A file the host writes: under a temporary name in the same folder, renamed to its
// own only once it is complete, so that no empty or partial file is ever left under
// the final name, and a write that fails leaves what was there before. A target that
// is something else than a regular file (a device, a pipe, a link to one) is written
// in place and never replaced; a link to a regular file stays a link, and the file it
// names is replaced. New files get the usual permissions (0666 less the umask). Every
// failure, closing included, is an error that names the file and the reason.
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
    // For a writer that opens the file by its name itself: the name is taken, and
    // the writer writes to WritePath(); Commit then renames it.
    std::optional<std::string> Reserve(const std::string& path);
    const std::string& WritePath() const { return temporary_.empty() ? final_ : temporary_; }
    // Whether the target is written in place: a device or a pipe, which cannot be
    // rewound either.
    bool InPlace() const { return temporary_.empty(); }
    void Write(std::string_view bytes);
    // Closes the file and gives it its name; an error message if any write failed.
    std::optional<std::string> Commit();
    // Removes what was written.
    void Abandon();
    const std::string& Path() const { return path_; }

private:
    std::string Failed(int error) const;
    // Decides where to write; the open descriptor, or -1 with errno set. A target
    // written in place is opened only when `open_in_place`.
    int OpenTarget(const std::string& path, bool open_in_place);

    std::string path_;
    std::string final_;      // where the finished file goes: path_, or the file a link names
    std::string temporary_;  // empty when the target is written in place
    std::FILE* stream_ = nullptr;
    int error_ = 0;
};

// The whole of `bytes` as the file at `path`; an error message when it cannot be.
std::optional<std::string> WriteWholeFile(const std::string& path, std::string_view bytes);

// Whether a file can be made at `path`: its folder exists and can be written, and
// `path` is not a folder. An error message when not.
std::optional<std::string> CheckOutputPath(const std::string& path);

// Where writing `path` lands, as the file system sees it, so that two names of one
// place compare equal: x and ./x, a link and the file it names (the link may lead
// nowhere yet), a name through a linked folder, a pipe by any name. Nothing for a
// character device (/dev/null, a terminal), which takes any number of writers.
std::optional<std::string> OutputPlace(const std::string& path);

}  // namespace host
