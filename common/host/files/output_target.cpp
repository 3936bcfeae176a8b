// Partial files beside their final name, renamed when complete.
#include "common/host/files/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace host {

OutputTarget::OutputTarget(const std::string& path) : path_(path), final_path_(path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        in_place_ = true;
        write_path_ = path;
        return;
    }
    // A link to a regular file: the file it names is the one replaced, and the link
    // stays.
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        const auto resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec) final_path_ = resolved.string();
    }
    const std::filesystem::path final_path(final_path_);
    std::string name = ".";
    name += final_path.filename().string();
    name += ".partial-";
    name += std::to_string(::getpid());
    write_path_ = (final_path.parent_path() / name).string();
}

std::optional<std::string> OutputTarget::Commit() {
    if (in_place_) return std::nullopt;
    if (std::rename(write_path_.c_str(), final_path_.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        Discard();
        return "cannot write " + path_ + ": " + reason;
    }
    return std::nullopt;
}

void OutputTarget::Discard() {
    if (!in_place_) ::unlink(write_path_.c_str());
}

}  // namespace host
