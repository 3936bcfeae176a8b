// Straight runs for the travel tests.
#include "common/host/travel/tests/travel_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/host/input_script.h"
#include "common/tests/run_program.h"

namespace travel_testing {

// Runs the program once, recording its input while its pictures are dumped, then parses that
// recording into the run. The checks here are EXPECTs, so a failure is reported but the caller
// still gets a result.
StraightRun Straight(const std::string& binary, const std::string& program, const std::string& name,
                     const std::string& script, const std::string& folder,
                     const std::vector<std::string>& extra) {
    const std::string recording =
        (std::filesystem::path(MODE13_BINARY_DIR) / "scratch" / name / "run.replay").string();
    std::vector<std::string> args = {"--record-input", recording, "--dir", folder};
    args.insert(args.end(), extra.begin(), extra.end());
    testing_support::HeadlessRun headless =
        testing_support::RunHeadless(binary, name, script, args);
    EXPECT_EQ(headless.result.status, 0) << headless.result.err;
    const host::Script parsed = host::ParseScript(testing_support::ReadFile(recording));
    EXPECT_TRUE(parsed.errors.empty());
    StraightRun straight;
    straight.pictures = std::move(headless.pictures);
    // An absolute folder keeps the run's origin independent of the working directory of whoever
    // uses it later.
    straight.run =
        host::travel::FromRecording(parsed, program, std::filesystem::absolute(folder).string());
    straight.folder = std::filesystem::path(recording).parent_path().string();
    EXPECT_FALSE(straight.pictures.empty()) << name;
    return straight;
}

std::vector<std::uint64_t> Changes(const std::vector<pc::Picture>& pictures, std::uint64_t from) {
    std::vector<std::uint64_t> changes;
    // Refresh 1 has none before it, so a `from` of 0 or 1 counts as 2. Pictures A, A, B, B give
    // just 3, and fewer than two pictures give an empty list.
    for (std::uint64_t r = std::max<std::uint64_t>(from, 2); r <= pictures.size(); ++r)
        if (pictures[r - 1] != pictures[r - 2]) changes.push_back(r);
    return changes;
}

// Tests can alter these files without touching the source folder. copy_file throws if the target
// already exists, so the scratch folder must not hold files of the same names.
std::string CopyOfPictures(const std::string& name) {
    const std::string folder = testing_support::ScratchFolder(name);
    for (const auto& entry :
         std::filesystem::directory_iterator(MODE13_SOURCE_DIR "/noughts/pictures"))
        std::filesystem::copy_file(entry.path(),
                                   std::filesystem::path(folder) / entry.path().filename());
    return folder;
}

}  // namespace travel_testing
