// What the core tells the page, natively: the refresh of each picture shown, in
// virtual time every one and the end screen after them, and a run saved or shared on
// the user's action handed to the backend.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/frame/frame.h"
#include "common/host/outputs.h"
#include "common/host/session.h"
#include "common/pc/pc.h"
#include "common/runtime/run_time.h"

namespace host {
namespace {

// ---- what the core tells the page ----

namespace probe {
void Program() {
    for (;;) {
        frame::WaitRetrace();
        frame::ReadScancode();
    }
}
}  // namespace probe

// Ends after a few refreshes, leaving a line of text on the screen, as noughts leaves
// its banner.
namespace farewell {
constexpr std::uint64_t refreshes = 5;
void Program() {
    frame::SetVideoMode(frame::mode_graphics);
    for (std::uint64_t i = 0; i < refreshes; ++i) frame::WaitRetrace();
    frame::SetVideoMode(frame::mode_text);
    runtime::WriteText("goodbye");
    runtime::WriteLine();
    runtime::EndProgram(0);
}
}  // namespace farewell

// A backend as the page is in virtual time (no real clock) or in real time on a
// clock that jumps to each deadline; it keeps what it was shown and asks once to
// save or share the run.
class RecordingBackend final : public Backend {
public:
    explicit RecordingBackend(bool real_time, std::vector<HostAction> asks = {HostAction::SaveRun})
        : real_time_(real_time), asks_(std::move(asks)) {}
    bool RealTime() const override { return real_time_; }
    pc::Micros NowUs() override { return real_time_ ? now_us_ : 0; }
    bool SleepUntil(pc::Micros deadline_us) override {
        now_us_ = std::max(now_us_, deadline_us);
        return !save_asked_;
    }
    void PumpEvents(UserEvents& events) override {
        if (save_asked_) return;
        save_asked_ = true;
        for (const HostAction action : asks_) events.Action(action);
    }
    bool ShowsPictures() const override { return true; }
    void Show(const pc::Picture& picture, const HostView& view) override {
        refreshes.push_back(view.refresh);
        last = picture;
    }
    void Saved(const std::string& path) override { saved.push_back(path); }
    void Shared(const std::string& path) override { shared.push_back(path); }

    std::vector<std::uint64_t> refreshes;
    std::vector<std::string> saved;
    std::vector<std::string> shared;
    pc::Picture last;

private:
    const bool real_time_;
    const std::vector<HostAction> asks_;
    pc::Micros now_us_ = 1'000'000;
    bool save_asked_ = false;
};

int RunOn(Backend& backend, std::optional<std::uint64_t> frames,
          ProgramEntry program = probe::Program) {
    Options options;
    options.frames = frames;
    Outputs outputs("probe", options, nullptr);
    pc::Pc machine;
    RunLog log;
    log.settings.program = "probe";
    log.record = backend.RealTime();
    Session session(options, machine, backend, outputs, log);
    return session.Run(program);
}

TEST(WebCore, WithoutARealClockEveryRefreshIsShownWithItsNumber) {
    RecordingBackend backend(false);
    EXPECT_EQ(RunOn(backend, 40), 0);
    ASSERT_EQ(backend.refreshes.size(), 40u);
    for (std::size_t i = 0; i < backend.refreshes.size(); ++i)
        EXPECT_EQ(backend.refreshes[i], i + 1);
    EXPECT_TRUE(backend.saved.empty());
    EXPECT_TRUE(backend.shared.empty());
}

// As headless --dump-frames and --screenshot keep it: the text the program left, as
// the refresh after its last, and the last picture the page has.
TEST(WebCore, WithoutARealClockTheEndScreenIsShownAsTheRefreshAfterTheLast) {
    RecordingBackend backend(false);
    EXPECT_EQ(RunOn(backend, std::nullopt, farewell::Program), 0);
    ASSERT_GE(backend.refreshes.size(), 2u);
    const std::uint64_t last = backend.refreshes[backend.refreshes.size() - 2];
    EXPECT_GE(last, farewell::refreshes);
    EXPECT_EQ(backend.refreshes.back(), last + 1);
    EXPECT_EQ(backend.last.width, 720);
    EXPECT_EQ(backend.last.height, 400);
    // The first cell holds the text's first letter: some of its pixels are lit.
    int lit = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 9; ++x)
            lit += backend.last.pixels[static_cast<std::size_t>(y) * 720 + x] != 0 ? 1 : 0;
    EXPECT_GT(lit, 10);
}

TEST(WebCore, ARunSavedOnTheUsersActionIsHandedToTheBackend) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("web_core_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    RecordingBackend backend(true);
    RunOn(backend, 10);
    std::filesystem::current_path(before);
    ASSERT_EQ(backend.saved.size(), 1u);
    EXPECT_EQ(backend.saved[0], "probe-001.replay");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / backend.saved[0]));
    // Pictures shown in real time carry their refreshes too, in order.
    ASSERT_FALSE(backend.refreshes.empty());
    for (std::size_t i = 1; i < backend.refreshes.size(); ++i)
        EXPECT_GE(backend.refreshes[i], backend.refreshes[i - 1]);
    EXPECT_EQ(backend.refreshes.back(), 10u);
    std::filesystem::remove_all(folder);
}

// Share writes the same run as a save of the same moment, for the backend alone: the
// file is the backend's to make the link of, and the saved runs keep their numbers.
TEST(WebCore, ARunSharedIsTheSavedRunHandedToTheBackendForItsLink) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("web_core_share_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    RecordingBackend backend(true, {HostAction::ShareRun, HostAction::SaveRun});
    RunOn(backend, 10);
    std::filesystem::current_path(before);
    ASSERT_EQ(backend.shared.size(), 1u);
    ASSERT_EQ(backend.saved.size(), 1u);
    EXPECT_EQ(backend.saved[0], "probe-001.replay");
    EXPECT_NE(backend.shared[0], backend.saved[0]);
    const auto text = [&folder](const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_NE(text(backend.saved[0]).find("program probe"), std::string::npos);
    EXPECT_EQ(text(backend.shared[0]), text(backend.saved[0]));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace host
