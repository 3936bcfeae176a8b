// Where a recording is written while it is made. A new file, or one that replaces a
// regular file, is written under a hidden name in the same folder
// (.NAME.partial-PID) and given its name only once it is complete: the name never
// holds a partial file, and a recording that fails leaves what was there before.
// Anything else at the name, a device or a pipe, is written in place and never
// replaced.
#pragma once

#include <optional>
#include <string>

namespace host {

class OutputTarget {
public:
    explicit OutputTarget(const std::string& path);

    // The name the finished file is to have, as the user gave it.
    const std::string& Path() const { return path_; }
    // Where to write while the file is being made.
    const std::string& WritePath() const { return write_path_; }
    // Whether the file is written straight to its name: a device or a pipe, which
    // cannot be rewound either.
    bool InPlace() const { return in_place_; }

    // Gives the finished file its name; an error message when that fails, and then
    // the partial file is removed.
    std::optional<std::string> Commit();
    // Removes the partial file.
    void Discard();

private:
    std::string path_;
    std::string final_path_;
    std::string write_path_;
    bool in_place_ = false;
};

}  // namespace host
