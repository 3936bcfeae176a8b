// Test support: runs an executable of this project and collects what it did.
#pragma once

#include <string>
#include <vector>

#include "common/pc/picture.h"

namespace testing_support {

struct RunResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs `binary` with `args` and standard input from /dev/null. A run whose standard
// error says the PC met something it does not model fails the test.
RunResult Run(const std::string& binary, const std::vector<std::string>& args);

struct HeadlessRun {
    RunResult result;
    std::vector<pc::Picture> pictures;  // refresh 1, 2, ... as dumped
};

// Runs `binary` headless from noon with `script` as its input (none when empty) and
// the `extra` options, and reads back every refresh's picture. `name` names the
// run's scratch folder.
HeadlessRun RunHeadless(const std::string& binary, const std::string& name,
                        const std::string& script, const std::vector<std::string>& extra = {});

// A fresh empty folder under the build tree for one test's files.
std::string ScratchFolder(const std::string& name);
// The whole of a file, or nothing when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes `text` to a file and returns its path.
std::string WriteFile(const std::string& path, const std::string& text);

}  // namespace testing_support
