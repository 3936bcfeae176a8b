// The travel service's processes. One program runs in each: the service runs the
// chain, and every process forked from it holds the chain's stack as it was at the
// fork, so a parked copy is simply a process waiting inside the chain's call for a
// refresh, and a copy that serves a request returns from that call into the program.
//
//   service (the chain) --fork at refresh p--> park p --fork per request--> server
//   service (the chain) --fork at refresh k <= first, while catching up--> server
//
// Who holds which socket: the service the live run's and one per park; a park only
// its own; a server only the request's channel to the live run, so that the live run
// sees each request end when its server does, and the service's end when it ends.
#include "common/host/travel/travel_service.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>

#include "common/host/travel/channel.h"
#include "common/pc/clock.h"

namespace host::travel {

namespace {

// A low priority: the live run comes first on a busy machine.
constexpr int service_niceness = 10;
// How often the chain says how far it has come, while it catches up.
constexpr std::uint64_t progress_interval_refreshes = 70;
// How often a server that has not yet sent anything looks whether its request is
// still wanted.
constexpr std::uint64_t hangup_check_refreshes = 64;

void OnChild(int) {}

// SIGCHLD interrupts a wait, so that children are reaped as they end.
void CatchChildren(sigset_t& waiting_mask) {
    struct sigaction action {};
    action.sa_handler = OnChild;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGCHLD, &action, nullptr);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &blocked, &waiting_mask);
    sigdelset(&waiting_mask, SIGCHLD);
}

void ReapChildren() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Waits until `fd` can be read (or is closed), or written when `writing`, reaping
// children meanwhile.
void WaitFor(int fd, bool writing, const sigset_t& waiting_mask) {
    for (;;) {
        ReapChildren();
        pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
        if (::ppoll(&p, 1, nullptr, &waiting_mask) > 0) return;
    }
}

// A copy that makes one request's pictures and sends them to the live run.
class Server final : public RunControl {
public:
    Server(Channel out, std::uint64_t first, std::uint64_t last)
        : out_(std::move(out)), first_(first), last_(last) {}

    void AtRefresh(RemadeRun& run, std::uint64_t refresh) override {
        if (refresh < first_) {
            if (refresh % hangup_check_refreshes == 0 && Unwanted()) ::_exit(0);
            return;
        }
        if (refresh <= last_ && !out_.SendNow(PictureMessage{refresh, run.Picture()})) ::_exit(0);
        if (refresh >= last_) {
            out_.SendNow(DoneMessage{});
            ::_exit(0);
        }
    }
    void NeedInput(RemadeRun&, pc::Micros) override {
        out_.SendNow(ErrorMessage{"refresh " + std::to_string(last_) +
                                  " is beyond the input that the run has given"});
        ::_exit(0);
    }
    [[noreturn]] void Finish(const RemadeEnd& end) {
        const std::uint64_t screen = end.refreshes + 1;
        if (end.end_screen && screen >= first_ && screen <= last_ &&
            !out_.SendNow(PictureMessage{screen, *end.end_screen}))
            ::_exit(0);
        if (end.kind == RemadeEnd::Kind::Failed) {
            out_.SendNow(ErrorMessage{end.error});
        } else {
            out_.SendNow(EndedMessage{end.refreshes, end.status});
        }
        ::_exit(0);
    }

private:
    // The live run closed the request's channel: it no longer wants the pictures.
    bool Unwanted() const {
        pollfd p{out_.Get(), POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    Channel out_;
    std::uint64_t first_, last_;
};

class Service final : public RunControl {
public:
    Service(Fd live, std::string program, ProgramEntry entry)
        : live_(std::move(live)), program_(std::move(program)), entry_(entry) {}
    int Run();

    void AtRefresh(RemadeRun& run, std::uint64_t refresh) override;
    void NeedInput(RemadeRun& run, pc::Micros t) override;

private:
    struct Park {
        std::uint64_t refresh = 0;
        pid_t pid = 0;
        Channel control;
        std::uint64_t events = 0;  // the input it holds
    };
    struct Pending {
        RequestMessage request;
        Fd channel;
    };

    // Receives the live run's messages (waiting for one when `wait`) and acts on them;
    // false once the live run has gone.
    bool Pump(bool wait);
    void Handle(Message message);
    void Dispatch(RemadeRun* chain_at_refresh);
    void MakePark(RemadeRun& run, std::uint64_t refresh);
    void ThinParks();
    // Returns only in the server of a request.
    void ParkLoop(RemadeRun& run, std::uint64_t refresh, Channel control);
    void BecomeServer(RemadeRun& run, std::uint64_t refresh, std::uint64_t first,
                      std::uint64_t last, Fd channel, const std::vector<pc::InputEvent>& extra,
                      pc::Micros watermark);
    void ServeFromChain(RemadeRun& run, std::uint64_t refresh, Pending pending);
    // False when the park is gone.
    bool ServeFromPark(Park& park, Pending pending);
    void Progress(bool now);
    // In a forked copy: every socket of the service's but `keep` closed.
    void ForgetSockets();

    Channel live_;
    std::string program_;
    ProgramEntry entry_;
    sigset_t waiting_mask_{};
    std::unique_ptr<RemadeRun> chain_;
    pc::Micros watermark_ = 0;
    bool watermark_given_ = false;
    std::uint64_t chain_refresh_ = 0;
    bool chain_ended_ = false;
    std::uint64_t progress_sent_ = 0;
    std::vector<Park> parks_;
    std::deque<Pending> pending_;
    std::unique_ptr<Server> server_;
    bool failed_ = false;
};

int Service::Run() {
    CatchChildren(waiting_mask_);
    while (!chain_) {
        if (!Pump(true)) return 0;
        if (failed_) break;
    }
    if (!chain_) {
        while (Pump(true)) {
        }
        return 0;
    }
    const RemadeEnd end = chain_->Run();
    if (server_) server_->Finish(end);
    chain_ended_ = true;
    if (end.kind == RemadeEnd::Kind::Stopped) return 0;
    if (end.kind == RemadeEnd::Kind::Failed) live_.Queue(FailedMessage{end.error});
    Progress(true);
    // What is asked from here on the parks make.
    while (Pump(true)) Dispatch(nullptr);
    return 0;
}

bool Service::Pump(bool wait) {
    ReapChildren();
    if (wait) WaitFor(live_.Get(), !live_.Idle(), waiting_mask_);
    const bool open = live_.Receive();
    while (std::optional<Message> m = live_.Next()) Handle(std::move(*m));
    live_.Flush();
    return open && live_.Open();
}

void Service::Handle(Message message) {
    if (auto* m = std::get_if<BeginMessage>(&message)) {
        if (chain_ || failed_) return;
        if (m->program != program_) {
            live_.Queue(FailedMessage{"the travel service of " + program_ +
                                      " was asked to follow a run of " + m->program});
            failed_ = true;
            return;
        }
        RunOrigin origin;
        origin.settings = {m->program, m->time_of_day_cs, m->disk_time,
                           m->heap,    m->dos_memory,     std::nullopt};
        origin.folder = m->folder;
        origin.file_hash = m->file_hash;
        chain_ = std::make_unique<RemadeRun>(origin, entry_, *this);
    } else if (auto* f = std::get_if<FileReadMessage>(&message)) {
        if (chain_) chain_->FileRead(f->file);
    } else if (auto* in = std::get_if<InputMessage>(&message)) {
        if (!chain_) return;
        for (const pc::InputEvent& e : in->events) chain_->Append(e);
    } else if (auto* w = std::get_if<WatermarkMessage>(&message)) {
        watermark_ = std::max(watermark_, w->time_us);
        watermark_given_ = true;
        if (chain_ && !chain_ended_) chain_->SetWatermark(watermark_);
    } else if (auto* r = std::get_if<RequestMessage>(&message)) {
        Fd channel = live_.TakePassed();
        if (!channel) return;
        const bool complete = watermark_ == std::numeric_limits<pc::Micros>::max();
        if (!chain_ || !watermark_given_ ||
            (!complete && pc::PictureTimeUs(r->last) > watermark_)) {
            Channel(std::move(channel))
                .SendNow(ErrorMessage{"refresh " + std::to_string(r->last) +
                                      " is beyond the run so far"});
            return;
        }
        pending_.push_back({*r, std::move(channel)});
    }
}

// Each request goes to the copy nearest before its first refresh: the chain itself
// while it has not reached it, else the latest park at or before it.
void Service::Dispatch(RemadeRun* chain_at_refresh) {
    for (std::size_t i = 0; i < pending_.size();) {
        const std::uint64_t first = pending_[i].request.first;
        Park* best = nullptr;
        for (Park& p : parks_)
            if (p.refresh <= first && (best == nullptr || p.refresh > best->refresh)) best = &p;
        const bool chain_nearer = chain_at_refresh != nullptr && chain_refresh_ <= first &&
                                  (best == nullptr || chain_refresh_ > best->refresh);
        if (!chain_nearer && best == nullptr) {
            ++i;  // the chain has not come so far yet
            continue;
        }
        Pending pending = std::move(pending_[i]);
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        if (chain_nearer) {
            ServeFromChain(*chain_at_refresh, chain_refresh_, std::move(pending));
            if (server_) return;  // this is the server now
        } else if (!ServeFromPark(*best, std::move(pending))) {
            // A park that is gone (the system killed it) is forgotten; the request's
            // channel went with the message, and its end tells the live run.
            std::erase_if(parks_, [&](const Park& p) { return &p == best; });
        }
    }
}

void Service::AtRefresh(RemadeRun& run, std::uint64_t refresh) {
    chain_refresh_ = refresh;
    if (!Pump(false)) run.Stop();
    if (parks_.empty() || refresh >= parks_.back().refresh + park_interval_refreshes) {
        MakePark(run, refresh);
        if (server_) return;
    }
    Dispatch(&run);
    if (server_) return;
    Progress(false);
}

// The run asks again until the input it needs has come.
void Service::NeedInput(RemadeRun& run, pc::Micros) {
    Progress(true);
    if (!Pump(true)) run.Stop();
    Dispatch(nullptr);
}

void Service::Progress(bool now) {
    if (chain_refresh_ == progress_sent_) return;
    if (!now && chain_refresh_ < progress_sent_ + progress_interval_refreshes) return;
    progress_sent_ = chain_refresh_;
    live_.Queue(ProgressMessage{chain_refresh_});
}

void Service::ForgetSockets() {
    live_.Close();
    for (Park& p : parks_) p.control.Close();
    parks_.clear();
    pending_.clear();
}

void Service::MakePark(RemadeRun& run, std::uint64_t refresh) {
    auto pair = SocketPair();
    if (!pair) return;
    const pid_t service = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
        // A park ends with the service that made it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != service) ::_exit(0);
        pair->first.Reset();
        ForgetSockets();
        ParkLoop(run, refresh, Channel(std::move(pair->second)));
        // Here only as the server of a request.
        return;
    }
    pair->second.Reset();
    parks_.push_back({refresh, pid, Channel(std::move(pair->first)), run.EventsAppended()});
    ThinParks();
}

// The parks the run keeps: the first, the newest few, and between them those whose
// loss would leave the widest gaps, so that any refresh has one not far before it.
void Service::ThinParks() {
    while (parks_.size() > most_parks) {
        std::size_t victim = 1;
        std::uint64_t narrowest = std::numeric_limits<std::uint64_t>::max();
        for (std::size_t i = 1; i + newest_parks_kept < parks_.size(); ++i) {
            const std::uint64_t gap = parks_[i + 1].refresh - parks_[i - 1].refresh;
            if (gap < narrowest) {
                narrowest = gap;
                victim = i;
            }
        }
        // Its socket's end is its sign to go.
        parks_[victim].control.Close();
        parks_.erase(parks_.begin() + static_cast<std::ptrdiff_t>(victim));
    }
}

void Service::ParkLoop(RemadeRun& run, std::uint64_t refresh, Channel control) {
    std::vector<pc::InputEvent> extra;
    for (;;) {
        WaitFor(control.Get(), false, waiting_mask_);
        const bool open = control.Receive();
        while (std::optional<Message> m = control.Next()) {
            if (auto* in = std::get_if<InputMessage>(&*m)) {
                extra.insert(extra.end(), in->events.begin(), in->events.end());
                continue;
            }
            auto* serve = std::get_if<ServeMessage>(&*m);
            if (serve == nullptr) continue;
            Fd channel = control.TakePassed();
            extra.insert(extra.end(), serve->events.begin(), serve->events.end());
            const pid_t pid = channel ? ::fork() : -1;
            if (pid == 0) {
                control.Close();
                BecomeServer(run, refresh, serve->first, serve->last, std::move(channel), extra,
                             serve->watermark_us);
                return;
            }
            extra.clear();
        }
        // The end of its socket is the park's sign to go.
        if (!open || !control.Open()) ::_exit(0);
    }
}

void Service::BecomeServer(RemadeRun& run, std::uint64_t refresh, std::uint64_t first,
                           std::uint64_t last, Fd channel, const std::vector<pc::InputEvent>& extra,
                           pc::Micros watermark) {
    // A server ends by itself; its children are none.
    ::signal(SIGCHLD, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    server_ = std::make_unique<Server>(Channel(std::move(channel)), first, last);
    for (const pc::InputEvent& e : extra) run.Append(e);
    run.SetWatermark(watermark);
    run.SetControl(*server_);
    server_->AtRefresh(run, refresh);
}

void Service::ServeFromChain(RemadeRun& run, std::uint64_t refresh, Pending pending) {
    const pid_t pid = ::fork();
    if (pid != 0) return;  // the channel is the server's alone now
    Fd channel = std::move(pending.channel);
    const RequestMessage request = pending.request;
    ForgetSockets();
    BecomeServer(run, refresh, request.first, request.last, std::move(channel), {}, watermark_);
}

bool Service::ServeFromPark(Park& park, Pending pending) {
    // The input that came since the park was made, in messages of a bounded size.
    const std::deque<pc::InputEvent>& all = chain_->Events();
    std::vector<pc::InputEvent> events(all.begin() + static_cast<std::ptrdiff_t>(park.events),
                                       all.end());
    std::size_t at = 0;
    while (events.size() - at > events_per_message) {
        InputMessage part;
        part.events.assign(events.begin() + static_cast<std::ptrdiff_t>(at),
                           events.begin() + static_cast<std::ptrdiff_t>(at + events_per_message));
        if (!park.control.SendNow(part)) return false;
        at += events_per_message;
    }
    ServeMessage serve;
    serve.first = pending.request.first;
    serve.last = pending.request.last;
    serve.watermark_us = watermark_;
    serve.from = park.events + at;
    serve.events.assign(events.begin() + static_cast<std::ptrdiff_t>(at), events.end());
    return park.control.SendNow(serve, std::move(pending.channel));
}

bool ParseNumber(const char* text, long long& out) {
    const std::string_view s(text);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

int ServiceMain(int argc, const char* const* argv, const std::string& program, ProgramEntry entry) {
    long long fd = -1;
    long long parent = 0;
    if (argc != 4 || !ParseNumber(argv[2], fd) || !ParseNumber(argv[3], parent) || fd < 3) {
        std::fprintf(stderr, "%s: %s is for the program's own use\n", program.c_str(),
                     std::string(service_option).c_str());
        return 2;
    }
    // The service ends with the live run, even when that is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != static_cast<pid_t>(parent)) return 0;
    // Whatever else the live process left open (a display's socket) is not the service's.
    for (int other = 3; other < fd; ++other) ::close(other);
    ::closefrom(static_cast<int>(fd) + 1);
    ::setpriority(PRIO_PROCESS, 0, service_niceness);
    ::signal(SIGPIPE, SIG_IGN);
    Service service(Fd(static_cast<int>(fd)), program, entry);
    return service.Run();
}

}  // namespace host::travel
