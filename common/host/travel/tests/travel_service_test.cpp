// The travel service through the programs' executables: the pictures of a range are
// the straight run's, wherever the range falls and however the input came; a file
// changed since the run read it is reported; the service and every process of it end
// with the live run, also when that is killed; and a service that does not start, or
// gets a damaged message, never takes the live run with it.
#include "common/host/travel/travel_service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "common/host/travel/tests/travel_fixture.h"
#include "common/host/travel/travel_client.h"
#include "common/host/travel/wire.h"

namespace {

using host::travel::Arrival;
using host::travel::TravelService;
using travel_testing::Straight;
using travel_testing::StraightRun;

const std::string pictures = MODE13_SOURCE_DIR "/noughts/pictures";
// Generous: the machine may be busy, and these are bounds on hanging, not speeds.
constexpr auto patience = std::chrono::seconds(120);

const char* const noughts_game =
    "@40 mouse down right\n@42 mouse up right\n@120 mouse to 159 100\n@122 mouse down left\n"
    "@125 mouse up left\n@160 mouse move -200 -150\n@170 mouse down left\n@172 mouse up left\n"
    "@300 key down Esc\n@305 key up Esc\n";

struct Program {
    const char* name;
    std::string binary;
    const char* script;
};

const Program programs[] = {
    {"plasma", MODE13_BINARY_DIR "/plasma/plasma", "@160 key tap Enter\n"},
    {"fire", MODE13_BINARY_DIR "/fire/fire", "@100 key down Esc\n@101 key up Esc\n"},
    {"spin", MODE13_BINARY_DIR "/spin/spin",
     "@30 key tap Enter\n@45 key down Insert\n@80 key up Insert\n@150 key down GreyUp\n"
     "@190 key up GreyUp\n@260 key tap Esc\n"},
    {"spinauto", MODE13_BINARY_DIR "/spin/spinauto",
     "@80 key down X\n@120 key up X\n@150 key tap Esc\n"},
    {"noughts", MODE13_BINARY_DIR "/noughts/noughts", noughts_game},
};

StraightRun StraightOf(const Program& p, const std::string& tag, const std::string& script) {
    const bool game = std::string(p.name) == "noughts";
    return Straight(p.binary, p.name, std::string("service_") + p.name + tag, script,
                    game ? pictures : ".");
}

std::unique_ptr<TravelService> StartFor(const Program& p, const StraightRun& straight) {
    std::string error;
    auto service = TravelService::Start(straight.run.origin, error, p.binary);
    EXPECT_TRUE(service) << error;
    return service;
}

// The whole recorded run: its files, its input and the watermark at its end.
void FeedAll(TravelService& service, const StraightRun& straight) {
    for (const host::FileCheck& f : straight.run.files) service.FileRead(f);
    for (const pc::InputEvent& e : straight.run.events) service.Append(e);
    service.SetWatermark(*straight.run.end_us);
}

struct Outcome {
    std::map<std::uint64_t, pc::Picture> pictures;
    Arrival::Kind end = Arrival::Kind::Picture;  // Picture: it never ended
    std::string error;
    std::uint64_t ended_at = 0;
};

Outcome Collect(TravelService& service, std::uint32_t request) {
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        Arrival a;
        while (service.Poll(a)) {
            if (a.request != request) continue;
            if (a.kind == Arrival::Kind::Picture) {
                EXPECT_EQ(outcome.pictures.count(a.refresh), 0u) << a.refresh;
                outcome.pictures[a.refresh] = std::move(a.picture);
                continue;
            }
            outcome.end = a.kind;
            outcome.error = a.error;
            outcome.ended_at = a.refresh;
            return outcome;
        }
        service.Wait(100);
    }
    ADD_FAILURE() << "request " << request << " never ended";
    return outcome;
}

void ExpectRange(TravelService& service, const StraightRun& straight, std::uint64_t first,
                 std::uint64_t last) {
    const Outcome outcome = Collect(service, service.Request(first, last));
    // A range that ends at the screen a program left ends with the program.
    const bool end_screen = outcome.end == Arrival::Kind::Ended && outcome.ended_at + 1 == last;
    EXPECT_TRUE(outcome.end == Arrival::Kind::Done || end_screen)
        << first << ".." << last << ": " << outcome.error;
    ASSERT_EQ(outcome.pictures.size(), last - first + 1) << first << ".." << last;
    for (const auto& [refresh, picture] : outcome.pictures) {
        ASSERT_LE(refresh, straight.pictures.size());
        EXPECT_TRUE(picture == straight.pictures[refresh - 1])
            << "refresh " << refresh << " differs from the straight run's";
    }
}

void WaitForProgress(TravelService& service, std::uint64_t refresh) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    Arrival ignored;
    while (service.ServiceRefresh() < refresh && !service.Failure() &&
           std::chrono::steady_clock::now() < deadline) {
        while (service.Poll(ignored)) {
        }
        service.Wait(100);
    }
    ASSERT_GE(service.ServiceRefresh(), refresh) << service.Failure().value_or("");
}

void WaitForFailure(TravelService& service) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    Arrival ignored;
    while (!service.Failure() && std::chrono::steady_clock::now() < deadline) {
        while (service.Poll(ignored)) {
        }
        service.Wait(100);
    }
}

TEST(TravelService, RangesOfEveryProgramAreTheStraightRunsPictures) {
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        const StraightRun straight = StraightOf(p, "", p.script);
        const std::uint64_t last = straight.pictures.size();
        auto service = StartFor(p, straight);
        ASSERT_TRUE(service);
        FeedAll(*service, straight);
        service->RunEnded();
        // Asked at once, while the service's own run is still on its way.
        ExpectRange(*service, straight, last / 2 - 2, last / 2 + 2);
        WaitForProgress(*service, last - 1);
        // Then from its parks.
        ExpectRange(*service, straight, 1, 3);
        ExpectRange(*service, straight, last - 3, last);
        EXPECT_FALSE(service->Failure()) << *service->Failure();
    }
}

TEST(TravelService, RangesAcrossParksOfALongerRunAndPastItsEnd) {
    const Program& plasma = programs[0];
    const StraightRun straight = StraightOf(plasma, "_long", "@1500 key tap Enter\n");
    const std::uint64_t last = straight.pictures.size();
    ASSERT_GT(last, 2 * host::travel::park_interval_refreshes);
    auto service = StartFor(plasma, straight);
    ASSERT_TRUE(service);
    FeedAll(*service, straight);
    WaitForProgress(*service, last - 1);
    const std::uint64_t park = host::travel::park_interval_refreshes + 1;
    ExpectRange(*service, straight, park - 3, park + 3);
    ExpectRange(*service, straight, 2 * park - 1, 2 * park);
    ExpectRange(*service, straight, 1, 1);
    // Past where the input is known nothing is made; once the live run has ended, a
    // range past the program's end ends there.
    const Outcome early = Collect(*service, service->Request(last - 1, last + 1));
    EXPECT_EQ(early.end, Arrival::Kind::Error);
    EXPECT_NE(early.error.find("beyond"), std::string::npos) << early.error;
    service->RunEnded();
    const Outcome past = Collect(*service, service->Request(last - 1, last + 1));
    EXPECT_EQ(past.end, Arrival::Kind::Ended) << past.error;
    EXPECT_EQ(past.ended_at, last);
    EXPECT_EQ(past.pictures.size(), 2u);
    for (const auto& [refresh, picture] : past.pictures)
        EXPECT_TRUE(picture == straight.pictures[refresh - 1]) << refresh;
}

TEST(TravelService, InputGivenAsTheLiveRunAppliesItMakesTheSamePictures) {
    const Program& game = programs[4];
    const StraightRun straight = StraightOf(game, "_live", noughts_game);
    auto service = StartFor(game, straight);
    ASSERT_TRUE(service);
    for (const host::FileCheck& f : straight.run.files) service->FileRead(f);
    // As a live run gives it: the input up to each refresh, then the watermark there.
    std::size_t next = 0;
    const std::vector<pc::InputEvent>& events = straight.run.events;
    for (std::uint64_t refresh = 1; refresh <= straight.pictures.size(); ++refresh) {
        const pc::Micros now = pc::PictureTimeUs(refresh);
        for (; next < events.size() && events[next].time_us <= now; ++next)
            service->Append(events[next]);
        service->SetWatermark(now);
        if (refresh % 100 == 0) ExpectRange(*service, straight, refresh - 5, refresh);
    }
    // Nothing beyond the watermark is made.
    const std::uint64_t beyond = straight.pictures.size() + 20;
    const Outcome outcome = Collect(*service, service->Request(beyond, beyond));
    EXPECT_EQ(outcome.end, Arrival::Kind::Error);
    EXPECT_NE(outcome.error.find("beyond"), std::string::npos) << outcome.error;
}

TEST(TravelService, AFileChangedSinceTheRunReadItIsReportedNotMadeAgainWrongly) {
    const Program& game = programs[4];
    const std::string folder = travel_testing::CopyOfPictures("service_changed_pictures");
    const StraightRun straight =
        Straight(game.binary, game.name, "service_changed", noughts_game, folder);
    std::ofstream(folder + "/TICTACTO.GIF", std::ios::binary | std::ios::app) << '!';
    auto service = StartFor(game, straight);
    ASSERT_TRUE(service);
    FeedAll(*service, straight);
    // Before the board was read, the run is as it was.
    ExpectRange(*service, straight, 30, 35);
    // The program's last refresh (the end screen comes after it).
    const std::uint64_t last = straight.pictures.size() - 1;
    const Outcome after = Collect(*service, service->Request(last - 5, last));
    EXPECT_EQ(after.end, Arrival::Kind::Error);
    EXPECT_NE(after.error.find("TICTACTO.GIF"), std::string::npos) << after.error;
    for (const auto& [refresh, picture] : after.pictures)
        EXPECT_TRUE(picture == straight.pictures[refresh - 1]) << refresh;
    WaitForFailure(*service);
    ASSERT_TRUE(service->Failure());
    EXPECT_NE(service->Failure()->find("TICTACTO.GIF"), std::string::npos) << *service->Failure();
    // What came before the file was read can still be made.
    ExpectRange(*service, straight, 20, 25);
}

// A game taken over at refresh 900: what came before is the first game's, what comes
// after the second's, which had the same input up to that picture and another move
// after it. The service makes its copy of the run again from its park at 702, after
// the chooser was read, which changed on the disk since then: a copy made again from
// power-on would fail on it.
TEST(TravelService, ATakenOverRunIsTheFirstUpToTheMomentAndTheNewInputAfterIt) {
    const Program& game = programs[4];
    const std::uint64_t at = 900;
    const std::string folder = travel_testing::CopyOfPictures("service_taken_over_pictures");
    const std::string common =
        "@40 mouse down right\n@42 mouse up right\n@200 mouse to 109 70\n@202 mouse down left\n"
        "@205 mouse up left\n@800 mouse to 205 150\n@802 mouse down left\n@805 mouse up left\n";
    const StraightRun first =
        Straight(game.binary, game.name, "service_taken_over_first",
                 common +
                     "@1100 mouse to 157 70\n@1102 mouse down left\n@1105 mouse up left\n"
                     "@1200 key down Esc\n@1205 key up Esc\n",
                 folder);
    const StraightRun second =
        Straight(game.binary, game.name, "service_taken_over_second",
                 common +
                     "@950 mouse to 109 150\n@952 mouse down left\n@955 mouse up left\n"
                     "@1250 key down Esc\n@1255 key up Esc\n",
                 folder);
    ASSERT_GT(first.pictures.size(), 1150u);
    ASSERT_GT(second.pictures.size(), 1200u);
    ASSERT_FALSE(first.pictures[999] == second.pictures[999]) << "the runs do not part";
    auto service = StartFor(game, first);
    ASSERT_TRUE(service);
    FeedAll(*service, first);
    WaitForProgress(*service, 1150);
    ExpectRange(*service, first, 1100, 1110);

    const pc::Micros moment = pc::PictureTimeUs(at);
    std::uint64_t kept = 0;
    while (kept < first.run.events.size() && first.run.events[kept].time_us <= moment) ++kept;
    service->TakeOver(at, moment, kept, first.run.files.size());
    std::ofstream(folder + "/3TCHOOSE.GIF", std::ios::binary | std::ios::app) << '!';
    for (const pc::InputEvent& e : second.run.events)
        if (e.time_us > moment) service->Append(e);
    service->SetWatermark(*second.run.end_us);
    ExpectRange(*service, second, at - 5, at + 5);
    ExpectRange(*service, second, 995, 1005);
    ExpectRange(*service, second, 1190, 1200);
    ExpectRange(*service, first, 705, 710);
    EXPECT_FALSE(service->Failure()) << *service->Failure();
}

// ---- the service's processes ----

// A process and every process below it.
std::set<pid_t> TreeOf(pid_t root) {
    std::vector<pid_t> pids{root};
    for (std::size_t i = 0; i < pids.size(); ++i) {
        std::ifstream in("/proc/" + std::to_string(pids[i]) + "/task/" + std::to_string(pids[i]) +
                         "/children");
        for (pid_t child; in >> child;) pids.push_back(child);
    }
    return {pids.begin(), pids.end()};
}

// A process that is gone, or only waits to be reaped.
bool Gone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

// Processes orphaned below this one come to it, to be reaped here.
struct Subreaper {
    Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~Subreaper() {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
};

void ExpectAllGone(const std::set<pid_t>& pids) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::set<pid_t> left = pids;
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::erase_if(left, Gone);
        if (!left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(left.empty()) << left.size() << " of the service's processes are left";
    for (pid_t pid : left) ::kill(pid, SIGKILL);
}

// A run of plasma that a key ends after `refreshes`.
host::travel::RecordedRun PlasmaRun(std::uint64_t refreshes) {
    host::travel::RecordedRun run;
    run.origin.settings = {"plasma", 12 * 360000, true, 409600, 409600, std::nullopt};
    run.origin.folder = ".";
    pc::InputEvent key;
    key.kind = pc::InputKind::KeyDown;
    key.scancode = 0x1C;
    key.time_us = pc::RetraceStartUs(refreshes);
    run.events.push_back(key);
    key.kind = pc::InputKind::KeyUp;
    key.time_us += pc::refresh_period_us;
    run.events.push_back(key);
    run.end_us = key.time_us + pc::refresh_period_us;
    return run;
}

std::unique_ptr<TravelService> StartPlasma(const host::travel::RecordedRun& run) {
    std::string error;
    auto service = TravelService::Start(run.origin, error, programs[0].binary);
    EXPECT_TRUE(service) << error;
    return service;
}

// A service with several parks and a request under way.
std::set<pid_t> BusyService(TravelService& service, const host::travel::RecordedRun& run) {
    for (const pc::InputEvent& e : run.events) service.Append(e);
    service.SetWatermark(*run.end_us);
    WaitForProgress(service, 3 * host::travel::park_interval_refreshes);
    service.Request(10, 2000);
    const std::set<pid_t> pids = TreeOf(service.Pid());
    // The service, its chain and the chain's parks.
    EXPECT_GE(pids.size(), 5u) << "the service, its chain and its parks";
    return pids;
}

TEST(TravelService, EndsWithEveryProcessOfItWhenTheLiveRunLetsItGo) {
    Subreaper subreaper;
    const host::travel::RecordedRun run = PlasmaRun(3000);
    auto service = StartPlasma(run);
    ASSERT_TRUE(service);
    const std::set<pid_t> pids = BusyService(*service, run);
    service.reset();
    ExpectAllGone(pids);
}

TEST(TravelService, EndsWithEveryProcessOfItWhenTheLiveProcessIsKilled) {
    Subreaper subreaper;
    const host::travel::RecordedRun run = PlasmaRun(3000);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t live = ::fork();
    if (live == 0) {
        // The live process: a service at work, then nothing until it is killed.
        ::close(report[0]);
        auto service = StartPlasma(run);
        if (!service) ::_exit(1);
        const std::set<pid_t> pids = BusyService(*service, run);
        std::ostringstream out;
        for (pid_t pid : pids) out << pid << ' ';
        const std::string text = out.str();
        if (::write(report[1], text.data(), text.size()) < 0) ::_exit(1);
        ::close(report[1]);
        for (;;) ::pause();
    }
    ::close(report[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    std::set<pid_t> pids;
    std::istringstream in(text);
    for (pid_t pid; in >> pid;) pids.insert(pid);
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
    ASSERT_GE(pids.size(), 5u) << "the live process did not start its service";
    ExpectAllGone(pids);
}

TEST(TravelService, OneThatCannotStartIsReportedAndNeverEndsTheLiveRun) {
    const Program& plasma = programs[0];
    host::travel::RunOrigin origin;
    origin.settings.program = "plasma";
    origin.folder = ".";
    std::string error;
    EXPECT_FALSE(TravelService::Start(origin, error, "/nonexistent/plasma"));
    EXPECT_NE(error.find("/nonexistent/plasma"), std::string::npos) << error;

    // An executable that is no travel service ends at once: its end is reported, and
    // a request gets an error rather than pictures.
    auto service = TravelService::Start(origin, error, "/bin/true");
    ASSERT_TRUE(service) << error;
    const std::uint32_t request = service->Request(1, 1);
    const Outcome outcome = Collect(*service, request);
    EXPECT_EQ(outcome.end, Arrival::Kind::Error);
    WaitForFailure(*service);
    ASSERT_TRUE(service->Failure());
    (void)plasma;
}

// Spawns the service by hand on a socket of its own, to send it what no live run sends.
pid_t SpawnService(const std::string& binary, int& socket) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const std::string parent = std::to_string(::getpid());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 3);
        ::execl(binary.c_str(), binary.c_str(), "--travel-service", "3", parent.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    socket = fds[0];
    return pid;
}

int ExitStatusWithin(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ADD_FAILURE() << "the service hung on a damaged message";
    return -1;
}

TEST(TravelService, ADamagedMessageEndsTheServiceAndNeverHangsIt) {
    const std::string binary = programs[0].binary;
    // At the start, and while its run is under way.
    for (bool begun : {false, true}) {
        SCOPED_TRACE(begun ? "under way" : "at the start");
        int socket = -1;
        const pid_t pid = SpawnService(binary, socket);
        std::vector<std::uint8_t> bytes;
        if (begun) {
            host::travel::BeginMessage begin;
            begin.program = "plasma";
            begin.heap = 409600;
            begin.dos_memory = 409600;
            begin.folder = "/";
            host::travel::Encode(begin, bytes);
            host::travel::Encode(host::travel::WatermarkMessage{1'000'000}, bytes);
        }
        // A length beyond any message's, then a record of an unknown type.
        for (int b : {0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x05, 0x00, 0x00, 0x00, 0xEE})
            bytes.push_back(static_cast<std::uint8_t>(b));
        EXPECT_EQ(::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        EXPECT_EQ(ExitStatusWithin(pid), 0);
        ::close(socket);
    }
}

}  // namespace
