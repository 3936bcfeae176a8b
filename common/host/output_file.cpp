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

std::string Folder(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

OutputFile::~OutputFile() {
    Abandon();
}

std::string OutputFile::Failed(int error) const {
    return "cannot write " + path_ + ": " + std::strerror(error);
}

std::optional<std::string> OutputFile::Open(const std::string& path) {
    Abandon();
    path_ = path;
    error_ = 0;
    released_ = false;
    struct stat target {};
    // stat follows links: a link to a device is written in place, as the device is.
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) return "cannot write " + path + ": it is a folder";
    int fd = -1;
    if (exists && !S_ISREG(target.st_mode)) {
        fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } else {
        const std::string name = std::filesystem::path(path).filename().string();
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            temporary_ = (std::filesystem::path(Folder(path)) /
                          ("." + name + ".partial-" + std::to_string(::getpid()) + "-" +
                           std::to_string(attempt)))
                             .string();
            fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
    }
    if (fd < 0) {
        const int error = errno;
        temporary_.clear();
        return Failed(error);
    }
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        ::close(fd);
        Abandon();
        return Failed(error);
    }
    return std::nullopt;
}

std::FILE* OutputFile::Release() {
    released_ = true;
    std::FILE* stream = stream_;
    stream_ = nullptr;
    return stream;
}

void OutputFile::Write(std::string_view bytes) {
    if (stream_ == nullptr || error_ != 0) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) error_ = errno;
}

std::optional<std::string> OutputFile::Commit() {
    if (stream_ != nullptr) {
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
    if (!temporary_.empty() && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        const std::string message = Failed(errno);
        Abandon();
        return message;
    }
    temporary_.clear();
    released_ = false;
    return std::nullopt;
}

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

}  // namespace host
