// Travel in a run's time, measured: seeking to any refresh of long runs of spinauto
// (the slowest program) with held keys, rewinding the last minute of plasma, the
// memory of an hour of plasma and of noughts with travel used, and what a picture
// costs on its way (the socket, the ring).
//
// The live run is this process's main thread on the first CPU it may use; the travel
// service and its copies on the second: run it as `taskset -c A,B travel_benchmark`.
// The long runs' input is made up here: held keys with their typematic repeats for
// spinauto, a mouse that plays for noughts; plasma takes none.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "common/host/run_hash.h"
#include "common/host/travel/picture_ring.h"
#include "common/host/travel/remade_run.h"
#include "common/host/travel/travel_client.h"
#include "common/host/travel/travel_service.h"
#include "common/host/travel/wire.h"

namespace plasma {
void Program();
}  // namespace plasma
namespace spin {
void Program();
}  // namespace spin
namespace noughts {
void Program();
}  // namespace noughts

namespace {

using host::travel::Arrival;
using host::travel::RecordedRun;
using host::travel::TravelService;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t refreshes_a_minute = 60'000'000 / pc::refresh_period_us;

// ---- the machine ----

std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

// The live run's CPU and the service's.
struct Cpus {
    int live = 0;
    int service = 0;
};

const Cpus& TheCpus() {
    static const Cpus cpus = [] {
        const std::vector<int> allowed = AllowedCpus();
        Cpus c;
        c.live = allowed.at(0);
        c.service = allowed.size() > 1 ? allowed[1] : allowed[0];
        return c;
    }();
    return cpus;
}

void PinThisThread(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// A process and every process below it.
std::vector<pid_t> Tree(pid_t root) {
    std::vector<pid_t> pids{root};
    for (std::size_t i = 0; i < pids.size(); ++i) {
        std::ifstream in("/proc/" + std::to_string(pids[i]) + "/task/" + std::to_string(pids[i]) +
                         "/children");
        for (pid_t child; in >> child;) pids.push_back(child);
    }
    return pids;
}

// Proportional set size: each page shared by n processes counts 1/n to each.
double PssMegabytes(const std::vector<pid_t>& pids) {
    double kb = 0;
    for (pid_t pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Pss:", 0) != 0) continue;
            kb += std::stod(line.substr(4));
            break;
        }
    }
    return kb / 1024.0;
}

// CPU seconds of the processes and of the children they have reaped.
double CpuSeconds(const std::vector<pid_t>& pids) {
    double ticks = 0;
    for (pid_t pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        std::getline(in, stat);
        const std::size_t paren = stat.rfind(')');
        if (paren == std::string::npos) continue;
        std::istringstream fields(stat.substr(paren + 2));
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        // utime, stime, cutime, cstime: fields 14-17 of the line, 12-15 after the name.
        if (f.size() < 16) continue;
        for (int i = 11; i <= 14; ++i) ticks += std::stod(f[static_cast<std::size_t>(i)]);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// ---- the runs ----

struct Program {
    const char* name;
    std::string binary;
    host::travel::ProgramEntry entry;
    std::string folder;
};

const Program plasma_program{"plasma", MODE13_BINARY_DIR "/plasma/plasma", plasma::Program, "."};
const Program spinauto_program{"spinauto", MODE13_BINARY_DIR "/spin/spinauto", spin::Program, "."};
const Program noughts_program{"noughts", MODE13_BINARY_DIR "/noughts/noughts", noughts::Program,
                              MODE13_SOURCE_DIR "/noughts/pictures"};

host::FileCheck GameFile(const std::string& name) {
    std::ifstream in(noughts_program.folder + "/" + name, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return {name, host::BytesHash(bytes, host::recording_hash)};
}

pc::InputEvent Key(pc::Micros t, bool down, std::uint8_t scancode, bool extended = false) {
    pc::InputEvent e;
    e.time_us = t;
    e.kind = down ? pc::InputKind::KeyDown : pc::InputKind::KeyUp;
    e.scancode = scancode;
    e.extended = extended;
    return e;
}

RecordedRun RunOf(const Program& p, std::uint64_t minutes) {
    RecordedRun run;
    run.origin.settings = {p.name, 10 * 360000, true, 409600, 409600, std::nullopt};
    run.origin.folder = p.folder;
    run.end_us = pc::PictureTimeUs(minutes * refreshes_a_minute);
    return run;
}

// spinauto with its keys held: every few seconds one of the rotation, speed, move
// and distance keys goes down for one to three seconds, repeating 30 times a second
// as a keyboard's typematic does.
RecordedRun HeldKeys(std::uint64_t minutes) {
    RecordedRun run = RunOf(spinauto_program, minutes);
    struct HeldKey {
        std::uint8_t scancode;
        bool extended;
    };
    const HeldKey keys[] = {{0x52, false}, {0x53, false}, {0x47, false}, {0x4F, false},
                            {0x49, false}, {0x51, false}, {0x3B, false}, {0x3E, false},
                            {0x48, true},  {0x50, true},  {0x4B, true},  {0x4D, true},
                            {0x4E, false}, {0x4A, false}};
    std::mt19937 random(1993);
    pc::Micros t = 2'000'000;
    while (t + 4'000'000 < *run.end_us) {
        const HeldKey& k = keys[random() % std::size(keys)];
        const pc::Micros held = 1'000'000 + random() % 2'000'000;
        for (pc::Micros at = t; at < t + held; at += 33'333)
            run.events.push_back(Key(at, true, k.scancode, k.extended));
        run.events.push_back(Key(t + held, false, k.scancode, k.extended));
        t += held + 500'000 + random() % 2'000'000;
    }
    return run;
}

// noughts against the computer: the right button at the chooser, then a click in a
// cell every second and a half, the mouse moving there in steps as a hand moves it.
RecordedRun Game(std::uint64_t minutes) {
    RecordedRun run = RunOf(noughts_program, minutes);
    run.files = {GameFile("3TCHOOSE.GIF"), GameFile("TTTFONTS.GIF"), GameFile("TICTACTO.GIF")};
    auto button = [](pc::Micros t, pc::MouseButtonId b, bool pressed) {
        pc::InputEvent e;
        e.time_us = t;
        e.kind = pc::InputKind::MouseButton;
        e.button = b;
        e.pressed = pressed;
        return e;
    };
    run.events.push_back(button(1'500'000, pc::MouseButtonId::Right, true));
    run.events.push_back(button(1'550'000, pc::MouseButtonId::Right, false));
    std::mt19937 random(1990);
    int x = 160, y = 100;
    for (pc::Micros t = 3'000'000; t + 2'000'000 < *run.end_us; t += 1'500'000) {
        const int to_x = 109 + 48 * static_cast<int>(random() % 3);
        const int to_y = 70 + 40 * static_cast<int>(random() % 3);
        for (int step = 1; step <= 10; ++step) {
            pc::InputEvent e;
            e.kind = pc::InputKind::MouseTo;
            e.time_us = t + static_cast<pc::Micros>(step) * 16'000;
            e.x = x + (to_x - x) * step / 10;
            e.y = y + (to_y - y) * step / 10;
            run.events.push_back(e);
        }
        x = to_x;
        y = to_y;
        run.events.push_back(button(t + 200'000, pc::MouseButtonId::Left, true));
        run.events.push_back(button(t + 260'000, pc::MouseButtonId::Left, false));
    }
    return run;
}

RecordedRun Plasma(std::uint64_t minutes) {
    return RunOf(plasma_program, minutes);
}

std::uint64_t Refreshes(const RecordedRun& run) {
    return (*run.end_us - pc::picture_delay_us) / pc::refresh_period_us;
}

// Starts the service on the service's CPU (its copies stay there).
std::unique_ptr<TravelService> StartService(const Program& p, const RecordedRun& run,
                                            std::string& error) {
    PinThisThread(TheCpus().service);
    auto service = TravelService::Start(run.origin, error, p.binary);
    PinThisThread(TheCpus().live);
    return service;
}

bool WaitForService(TravelService& service, std::uint64_t refresh) {
    Arrival ignored;
    while (service.ServiceRefresh() < refresh && !service.Failure()) {
        while (service.Poll(ignored)) {
        }
        service.Wait(50);
    }
    return !service.Failure();
}

// A service that has followed the whole of a run given at once.
struct Followed {
    std::unique_ptr<TravelService> service;
    std::uint64_t refreshes = 0;
    double catch_up_s = 0;
    std::string error;
};

Followed Follow(const Program& p, const RecordedRun& run) {
    Followed f;
    f.refreshes = Refreshes(run);
    const auto start = Clock::now();
    f.service = StartService(p, run, f.error);
    if (!f.service) return f;
    for (const host::FileCheck& file : run.files) f.service->FileRead(file);
    for (const pc::InputEvent& e : run.events) f.service->Append(e);
    f.service->SetWatermark(pc::PictureTimeUs(f.refreshes));
    if (!WaitForService(*f.service, f.refreshes)) f.error = *f.service->Failure();
    f.catch_up_s = std::chrono::duration<double>(Clock::now() - start).count();
    return f;
}

// The time from asking for one refresh to having its picture.
double SeekSeconds(TravelService& service, std::uint64_t refresh, bool& ok) {
    const auto start = Clock::now();
    const std::uint32_t id = service.Request(refresh, refresh);
    ok = false;
    for (;;) {
        Arrival a;
        while (service.Poll(a)) {
            if (a.request != id) continue;
            if (a.kind == Arrival::Kind::Picture) {
                ok = a.refresh == refresh;
                return std::chrono::duration<double>(Clock::now() - start).count();
            }
            return 0;
        }
        if (service.Failure()) return 0;
        service.Wait(100);
    }
}

// ---- seeking ----

void Seek(benchmark::State& state, const RecordedRun& run, const char* key) {
    PinThisThread(TheCpus().live);
    static std::map<std::string, Followed> followed;
    Followed& f = followed[key];
    if (!f.service && f.error.empty()) f = Follow(spinauto_program, run);
    if (!f.service || !f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    static std::mt19937_64 random(22);
    for (auto _ : state) {
        const std::uint64_t target = 1 + random() % f.refreshes;
        bool ok = false;
        const double seconds = SeekSeconds(*f.service, target, ok);
        if (!ok) {
            state.SkipWithError("the picture did not come");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["catch_up_s"] = f.catch_up_s;
    state.counters["events"] = static_cast<double>(run.events.size());
    state.counters["service_pss_MB"] = PssMegabytes(Tree(f.service->Pid()));
    state.counters["service_processes"] = static_cast<double>(Tree(f.service->Pid()).size());
}

void BM_SeekSpinautoTenMinutes(benchmark::State& state) {
    static const RecordedRun run = HeldKeys(10);
    Seek(state, run, "10");
}
double Slowest(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

BENCHMARK(BM_SeekSpinautoTenMinutes)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ComputeStatistics("max", Slowest)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_SeekSpinautoAnHour(benchmark::State& state) {
    static const RecordedRun run = HeldKeys(60);
    Seek(state, run, "60");
}
BENCHMARK(BM_SeekSpinautoAnHour)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(20)
    ->ComputeStatistics("max", Slowest)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// ---- rewinding ----

struct RewindFigures {
    double pictures_per_s = 0;
    double service_cpu_per_s = 0;
    double live_cpu_per_s = 0;
    int late = 0;
    bool ok = true;
};

// Shows the last `count` refreshes before `present` in reverse, a second's chunk at a
// time, two chunks asked for ahead; at the display's rate when `real_speed`, else as
// fast as they come.
RewindFigures Rewind(TravelService& service, std::uint64_t present, std::uint64_t count,
                     bool real_speed) {
    constexpr std::uint64_t chunk = 70;
    constexpr std::size_t ahead = 2;
    RewindFigures figures;
    std::map<std::uint64_t, pc::Picture> arrived;
    std::uint64_t asked_down_to = present + 1;  // every refresh from here up is asked for
    const std::uint64_t oldest = present - count + 1;
    auto ask = [&](std::uint64_t shown) {
        while (asked_down_to > oldest && asked_down_to > shown - std::min(shown, ahead * chunk)) {
            const std::uint64_t last = asked_down_to - 1;
            const std::uint64_t first = last + 1 > chunk + oldest ? last + 1 - chunk : oldest;
            service.Request(first, last);
            asked_down_to = first;
        }
    };
    const std::vector<pid_t> tree = Tree(service.Pid());
    const double service_cpu = CpuSeconds(tree);
    const double live_cpu = ThreadCpuSeconds();
    const auto start = Clock::now();
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t refresh = present - k;
        ask(refresh);
        if (real_speed)
            std::this_thread::sleep_until(start +
                                          std::chrono::microseconds(k * pc::refresh_period_us));
        // What has come is taken at every refresh, as a live run's loop takes it; the
        // pictures wait in their sockets until then.
        bool waited = false;
        for (;;) {
            Arrival a;
            while (service.Poll(a)) {
                if (a.kind == Arrival::Kind::Picture) {
                    arrived[a.refresh] = std::move(a.picture);
                } else if (a.kind != Arrival::Kind::Done) {
                    figures.ok = false;
                    return figures;
                }
            }
            if (arrived.count(refresh) != 0) break;
            waited = true;
            service.Wait(5);
        }
        if (waited) ++figures.late;
        arrived.erase(refresh);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.pictures_per_s = static_cast<double>(count) / seconds;
    // The processes that served are gone, their time with their parents.
    figures.service_cpu_per_s = (CpuSeconds(Tree(service.Pid())) - service_cpu) / seconds;
    figures.live_cpu_per_s = (ThreadCpuSeconds() - live_cpu) / seconds;
    return figures;
}

void BM_RewindPlasmaLastMinute(benchmark::State& state) {
    PinThisThread(TheCpus().live);
    const bool real_speed = state.range(0) != 0;
    static Followed f = Follow(plasma_program, Plasma(60));
    if (!f.service || !f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    RewindFigures figures;
    for (auto _ : state) figures = Rewind(*f.service, f.refreshes, refreshes_a_minute, real_speed);
    if (!figures.ok) state.SkipWithError("a chunk did not come");
    state.counters["pictures_per_s"] = figures.pictures_per_s;
    state.counters["service_cpu_s_per_s"] = figures.service_cpu_per_s;
    state.counters["live_cpu_s_per_s"] = figures.live_cpu_per_s;
    state.counters["late_pictures"] = figures.late;
    state.counters["catch_up_s"] = f.catch_up_s;
}
// As fast as the pictures come, then at the display's rate.
BENCHMARK(BM_RewindPlasmaLastMinute)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// ---- memory ----

// An hour of a program, live: this process's run on a thread of its own as a window's
// would be (every picture made), its applied input kept as a recording keeps it; with
// travel, every event and the watermark go to the service at every refresh, every
// picture to the ring, and at the end a few seeks and a rewind of ten seconds.
class LiveControl final : public host::travel::RunControl {
public:
    LiveControl(const RecordedRun& run, std::uint64_t refreshes, TravelService* service,
                host::travel::PictureRing* ring)
        : run_(run), refreshes_(refreshes), service_(service), ring_(ring) {}
    void AtRefresh(host::travel::RemadeRun& run, std::uint64_t refresh) override {
        const pc::Picture& picture = run.Picture();
        benchmark::DoNotOptimize(picture.pixels.data());
        if (service_ != nullptr) {
            const pc::Micros now = pc::PictureTimeUs(refresh);
            for (; next_ < run_.events.size() && run_.events[next_].time_us <= now; ++next_)
                service_->Append(run_.events[next_]);
            service_->SetWatermark(now);
            Arrival ignored;
            while (service_->Poll(ignored)) {
            }
        }
        if (ring_ != nullptr) ring_->Add(refresh, picture);
        if (refresh >= refreshes_) run.Stop();
    }
    void NeedInput(host::travel::RemadeRun& run, pc::Micros) override { run.Stop(); }

private:
    const RecordedRun& run_;
    std::uint64_t refreshes_;
    TravelService* service_;
    host::travel::PictureRing* ring_;
    std::size_t next_ = 0;
};

struct MemoryFigures {
    double pss_mb = 0;
    double service_mb = 0;
    double ring_mb = 0;
    double parks = 0;
};

MemoryFigures LiveHour(const Program& p, const RecordedRun& recorded, bool travel) {
    MemoryFigures figures;
    const std::uint64_t refreshes = Refreshes(recorded);
    std::unique_ptr<TravelService> service;
    host::travel::PictureRing ring;
    if (travel) {
        std::string error;
        service = StartService(p, recorded, error);
        if (!service) return figures;
        for (const host::FileCheck& file : recorded.files) service->FileRead(file);
    }
    // The applied input, as the live run keeps it for its recording.
    std::vector<pc::InputEvent> kept = recorded.events;
    std::thread live([&] {
        PinThisThread(TheCpus().live);
        LiveControl control(recorded, refreshes, service.get(), travel ? &ring : nullptr);
        host::travel::RemadeRun run(recorded.origin, p.entry, control);
        for (const host::FileCheck& f : recorded.files) run.FileRead(f);
        for (const pc::InputEvent& e : kept) run.Append(e);
        run.SetWatermark(std::numeric_limits<pc::Micros>::max());
        run.Run();
    });
    live.join();
    if (travel) {
        WaitForService(*service, refreshes);
        std::mt19937_64 random(7);
        bool ok = false;
        for (int i = 0; i < 5; ++i) SeekSeconds(*service, 1 + random() % refreshes, ok);
        Rewind(*service, refreshes, 700, false);
        figures.service_mb = PssMegabytes(Tree(service->Pid()));
        figures.parks = static_cast<double>(Tree(service->Pid()).size() - 1);
        figures.ring_mb = static_cast<double>(ring.Bytes()) / (1 << 20);
    }
    figures.pss_mb = PssMegabytes(Tree(::getpid()));
    benchmark::DoNotOptimize(kept.data());
    return figures;
}

const Program& ProgramNamed(std::string_view name) {
    return name == "plasma"    ? plasma_program
           : name == "noughts" ? noughts_program
                               : spinauto_program;
}

RecordedRun HourOf(std::string_view name) {
    return name == "plasma" ? Plasma(60) : Game(60);
}

// Each hour in a process of its own, started afresh, so that neither sees the other's
// memory or this one's.
MemoryFigures InChild(const Program& p, bool travel) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    self[n] = 0;
    const std::string command =
        std::string(self) + " --live-hour " + p.name + (travel ? " with" : " without");
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return {};
    MemoryFigures figures;
    if (std::fscanf(out, "%lf %lf %lf %lf", &figures.pss_mb, &figures.service_mb, &figures.ring_mb,
                    &figures.parks) != 4)
        figures = {};
    ::pclose(out);
    return figures;
}

void Memory(benchmark::State& state, const Program& p) {
    MemoryFigures without, with;
    for (auto _ : state) {
        without = InChild(p, false);
        with = InChild(p, true);
    }
    if (without.pss_mb == 0 || with.pss_mb == 0) state.SkipWithError("a run failed");
    state.counters["pss_without_MB"] = without.pss_mb;
    state.counters["pss_with_MB"] = with.pss_mb;
    state.counters["beyond_MB"] = with.pss_mb - without.pss_mb;
    state.counters["service_MB"] = with.service_mb;
    state.counters["ring_MB"] = with.ring_mb;
    state.counters["parks"] = with.parks;
}

void BM_MemoryAfterAnHourOfPlasma(benchmark::State& state) {
    Memory(state, plasma_program);
}
BENCHMARK(BM_MemoryAfterAnHourOfPlasma)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MemoryAfterAnHourOfNoughts(benchmark::State& state) {
    Memory(state, noughts_program);
}
BENCHMARK(BM_MemoryAfterAnHourOfNoughts)->Iterations(1)->Unit(benchmark::kSecond);

// ---- a picture on its way ----

pc::Picture PlasmaPicture(int k) {
    pc::Picture p;
    p.width = 320;
    p.height = 200;
    p.pixels.resize(64000);
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = static_cast<std::uint8_t>((i % 320) * 3 + (i / 320) * 5 + k * 7);
    p.palette.assign(768, 42);
    return p;
}

// One picture through a request's socket: sent whole by a server, taken by the live run.
void BM_PictureThroughTheSocket(benchmark::State& state) {
    auto pair = host::travel::SocketPair();
    host::travel::Channel writer(std::move(pair->first));
    host::travel::Channel reader(std::move(pair->second));
    const pc::Picture picture = PlasmaPicture(1);
    std::thread server([&] {
        while (writer.SendNow(host::travel::PictureMessage{1, picture})) {
        }
    });
    for (auto _ : state) {
        for (;;) {
            if (std::optional<host::travel::Message> m = reader.Next()) {
                benchmark::DoNotOptimize(&*m);
                break;
            }
            reader.ReceiveWaiting();
        }
    }
    reader.Close();
    server.join();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64000);
}
BENCHMARK(BM_PictureThroughTheSocket)->Unit(benchmark::kMicrosecond);

// Adding a refresh's picture to the ring: a still one, one where a pointer moved, one
// that changed everywhere (plasma's).
void BM_RingAdd(benchmark::State& state) {
    host::travel::PictureRing ring;
    std::vector<pc::Picture> pictures;
    for (int k = 0; k < 16; ++k) {
        pc::Picture p = state.range(0) == 2 ? PlasmaPicture(k) : PlasmaPicture(0);
        if (state.range(0) == 1)
            for (int y = 0; y < 19; ++y)
                for (int x = 0; x < 16; ++x) p.pixels[(40 + y + k) * 320 + 100 + x + k] = 15;
        pictures.push_back(std::move(p));
    }
    std::uint64_t refresh = 0;
    for (auto _ : state) {
        ++refresh;
        ring.Add(refresh, pictures[refresh % pictures.size()]);
    }
    state.counters["bytes_a_picture"] =
        static_cast<double>(ring.Bytes()) / static_cast<double>(ring.Count());
}
BENCHMARK(BM_RingAdd)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // An hour's run for the memory figures, in a process of its own.
    if (argc == 4 && std::string_view(argv[1]) == "--live-hour") {
        PinThisThread(TheCpus().live);
        const Program& p = ProgramNamed(argv[2]);
        const MemoryFigures f = LiveHour(p, HourOf(argv[2]), std::string_view(argv[3]) == "with");
        std::printf("%f %f %f %f\n", f.pss_mb, f.service_mb, f.ring_mb, f.parks);
        return 0;
    }
    PinThisThread(TheCpus().live);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
