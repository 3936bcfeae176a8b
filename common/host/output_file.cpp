// Output files, written whole or not at all.
#include "common/host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace host {

namespace {

// OpenTarget's answer for a target to be written in place that it did not open.
constexpr int in_place_reserved = -2;

// A bare name such as `a.png` has an empty parent, which stat, access and open would not take as a
// folder, so it becomes ".".
std::string Folder(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

OutputFile::~OutputFile() {
    Abandon();
}

// Takes the error number as an argument instead of reading errno, because clean-up between the
// failure and the message may change errno.
std::string OutputFile::Failed(int error) const {
    return "cannot write " + path_ + ": " + std::strerror(error);
}

// Dropping any earlier file first lets one object be opened again. The target's kind then decides:
// a folder is refused, a device or pipe leaves `temporary_` empty, and a regular file or a name
// not yet there gets a temporary file beside it. InPlace(), WritePath() and Commit all go by
// whether `temporary_` is empty.
int OutputFile::OpenTarget(const std::string& path, bool open_in_place) {
    Abandon();
    path_ = final_ = path;
    error_ = 0;
    struct stat target {};
    // stat follows links: a link to a device is written in place, as the device is.
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) {
        // stat succeeded, so errno has to be set by hand for the caller's message.
        errno = EISDIR;
        return -1;
    }
    if (exists && !S_ISREG(target.st_mode)) {
        // A pipe's reader would see its end if it were opened here only to be closed.
        if (!open_in_place) return in_place_reserved;
        return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    }
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        // `final_` becomes the file the link names, so that Commit's rename replaces that file and
        // not the link. If the link cannot be resolved, `final_` stays as given.
        const auto resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec) final_ = resolved.string();
    }
    const std::string name = std::filesystem::path(final_).filename().string();
    int fd = -1;
    // For `out.png` in process 42 the first try is `.out.png.partial-42-0`. O_EXCL refuses a name
    // that exists, and only that refusal moves on to the next number; another error would recur,
    // so it ends the loop. The folder is that of `final_` because rename cannot cross file
    // systems.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary_ = (std::filesystem::path(Folder(final_)) /
                      ("." + name + ".partial-" + std::to_string(::getpid()) + "-" +
                       std::to_string(attempt)))
                         .string();
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        // The last name tried may be someone else's file, and Abandon would unlink it if it stayed
        // here.
        temporary_.clear();
        errno = error;
    }
    return fd;
}

std::optional<std::string> OutputFile::Open(const std::string& path) {
    const int fd = OpenTarget(path, true);
    if (fd < 0) return Failed(errno);
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        // Kept before close and Abandon, either of which may overwrite errno.
        const int error = errno;
        ::close(fd);
        Abandon();
        return Failed(error);
    }
    return std::nullopt;
}

std::optional<std::string> OutputFile::Reserve(const std::string& path) {
    const int fd = OpenTarget(path, false);
    if (fd < 0 && fd != in_place_reserved) return Failed(errno);
    // The empty temporary file stays to hold the name until the writer opens it. `stream_` stays
    // null, so Commit has nothing to flush and goes straight to the rename.
    if (fd >= 0) ::close(fd);
    return std::nullopt;
}

void OutputFile::Write(std::string_view bytes) {
    if (stream_ == nullptr || error_ != 0) return;
    // The first error sticks: later writes are skipped, and Commit reports it.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) error_ = errno;
}

std::optional<std::string> OutputFile::Commit() {
    if (stream_ != nullptr) {
        // The stdio buffer must reach the kernel before fsync can push it to the disk. EINVAL and
        // EROFS mean that the target, such as a pipe, does not support syncing, so they do not
        // count as failures. fclose runs even after an error, to release the stream.
        if (std::fflush(stream_) != 0 && error_ == 0) error_ = errno;
        if (error_ == 0 && ::fsync(::fileno(stream_)) != 0 && errno != EINVAL && errno != EROFS)
            error_ = errno;
        if (std::fclose(stream_) != 0 && error_ == 0) error_ = errno;
        stream_ = nullptr;
    }
    if (error_ != 0) {
        const std::string message = Failed(error_);
        Abandon();
        return message;
    }
    if (!temporary_.empty() && ::rename(temporary_.c_str(), final_.c_str()) != 0) {
        const std::string message = Failed(errno);
        Abandon();
        return message;
    }
    // The temporary name is gone after the rename, so the destructor has nothing to unlink.
    temporary_.clear();
    return std::nullopt;
}

// May be called repeatedly. For a target written in place there is no name to remove, and what was
// already written stays written.
void OutputFile::Abandon() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

std::optional<std::string> WriteWholeFile(const std::string& path, std::string_view bytes) {
    OutputFile file;
    if (auto error = file.Open(path)) return error;
    file.Write(bytes);
    return file.Commit();
}

std::optional<std::string> CheckOutputPath(const std::string& path) {
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return path + " is a folder";
    const std::string folder = Folder(path);
    struct stat place {};
    if (::stat(folder.c_str(), &place) != 0 || !S_ISDIR(place.st_mode))
        return "the folder " + folder + " does not exist";
    if (::access(folder.c_str(), W_OK) != 0) return "cannot write in the folder " + folder;
    return std::nullopt;
}

std::optional<std::string> OutputPlace(const std::string& path) {
    namespace fs = std::filesystem;
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) &&
        !S_ISDIR(target.st_mode)) {
        // The result is a key to compare, not a path to open. Device and inode numbers identify a
        // pipe under any of its names.
        if (S_ISCHR(target.st_mode)) return std::nullopt;
        // Written in place, under whatever name.
        return "in place " + std::to_string(target.st_dev) + ":" + std::to_string(target.st_ino);
    }
    std::error_code ec;
    fs::path place = fs::absolute(path, ec);
    if (ec) place = path;
    // A link that leads to no file yet still decides where the file is made; the
    // number of links followed is bounded as the kernel bounds it.
    constexpr int most_links = 40;
    for (int followed = 0; followed < most_links && fs::is_symlink(place, ec); ++followed) {
        const fs::path target_path = fs::read_symlink(place, ec);
        if (ec) break;
        // A relative link counts from the folder that holds it: `/tmp/a` leading to `b/c.gif`
        // gives `/tmp/b/c.gif`.
        place = target_path.is_absolute() ? target_path : place.parent_path() / target_path;
    }
    // Resolves the part of the path that exists and tidies the rest, so a file not yet made still
    // gets a comparable place.
    const fs::path real = fs::weakly_canonical(place, ec);
    return (ec ? place.lexically_normal() : real).string();
}

}  // namespace host
