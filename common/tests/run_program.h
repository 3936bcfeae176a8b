// Test support: runs an executable of this project and collects what it did.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs `binary` with `args` and standard input from /dev/null.
RunResult Run(const std::string& binary, const std::vector<std::string>& args);

// A fresh empty folder under the build tree for one test's files.
std::string ScratchFolder(const std::string& name);
// Writes `text` to a file and returns its path.
std::string WriteFile(const std::string& path, const std::string& text);

}  // namespace testing_support
