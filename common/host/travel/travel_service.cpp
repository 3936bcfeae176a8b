// The travel service's processes. The service itself runs no program: it holds the
// live run's socket, the run's input as it now stands, the parks' sockets and the
// requests. The program runs in its copies, each a process that holds the run's stack
// as it was when it was forked:
//
//   service --fork--> chain: follows the live run on the input the service hands on
//   chain   --fork at refresh p--> park p, waiting on its socket (which the chain hands
//                                  to the service)
//   park p  --fork per request a..b, p <= a--> server: runs on to b, sends a..b, exits
//   chain   --fork at refresh k <= a, while it catches up--> server
//   park p  --fork when the run is taken over at N >= p--> the new chain
//
// A park is a process waiting inside the chain's call for a refresh; a copy that
// serves a request, or follows the run as the new chain, returns from that call into
// the program and goes on. When the live run is taken over at refresh N, the parks
// after N go, those at or before it forget the input after N's picture, and the
// latest of them forks the chain anew, so that the chain is made again from a few
// minutes before N at most rather than from power-on.
//
// Who holds which socket: the service the live run's, the chain's and one per park; the
// chain only its own to the service; a park only its own; a server only the request's
// channel to the live run. So the live run sees each request end when its server does,
// and the service's end when it ends; a copy sees the service's end as the end of its
// socket, and goes. The service is the subreaper of its copies: a park whose chain was
// dropped stays its to reap.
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
#include <span>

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

// The mask a wait lets SIGCHLD through with; every process of the service has it.
sigset_t waiting_mask;

void ReapChildren() {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Waits until one of `fds` is ready as it asks (or closed), reaping children meanwhile.
void WaitForAny(std::span<pollfd> fds) {
    for (;;) {
        ReapChildren();
        if (::ppoll(fds.data(), fds.size(), nullptr, &waiting_mask) > 0) return;
    }
}

// Waits until `fd` can be read (or is closed), or written when `writing`.
void WaitFor(int fd, bool writing) {
    pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    WaitForAny(std::span(&p, 1));
}

// What a copy of the run does; the copy that returns into the program does it for
// this process.
class Role : public RunControl {
public:
    // The program ended, failed or was stopped.
    [[noreturn]] virtual void Finish(const RemadeEnd& end) = 0;
};

Role* this_role = nullptr;

void Become(RemadeRun& run, Role& role) {
    this_role = &role;
    run.SetControl(role);
}

// Runs the program in this process and ends the process with it.
[[noreturn]] void RunCopy(RemadeRun& run) {
    const RemadeEnd end = run.Run();
    if (this_role != nullptr) this_role->Finish(end);
    ::_exit(0);
}

// The input that came since a park was made.
struct Since {
    std::vector<FileCheck> reads;
    std::vector<pc::InputEvent> events;
    void Give(RemadeRun& run, pc::Micros watermark) const {
        for (const FileCheck& f : reads) run.FileRead(f);
        for (const pc::InputEvent& e : events) run.Append(e);
        run.SetWatermark(watermark);
    }
    void Clear() {
        reads.clear();
        events.clear();
    }
};

// A copy that makes one request's pictures and sends them to the live run.
class Server final : public Role {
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
    [[noreturn]] void Finish(const RemadeEnd& end) override {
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

// In a copy forked inside `run`'s call for `refresh`: becomes the server of a request.
void BecomeServer(RemadeRun& run, std::uint64_t refresh, std::uint64_t first, std::uint64_t last,
                  Fd channel, const Since& since, pc::Micros watermark) {
    // A server ends by itself; its children are none.
    ::signal(SIGCHLD, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    auto* server = new Server(Channel(std::move(channel)), first, last);
    since.Give(run, watermark);
    Become(run, *server);
    server->AtRefresh(run, refresh);
}

void BecomeChain(RemadeRun& run, std::uint64_t refresh, Fd channel, const Since& since,
                 pc::Micros watermark);

// A park: waits on its socket, and forks a server for each request, or the chain anew.
// Returns only in such a copy.
void ParkLoop(RemadeRun& run, std::uint64_t refresh, Channel control) {
    Since since;
    for (;;) {
        WaitFor(control.Get(), false);
        const bool open = control.Receive();
        while (std::optional<Message> m = control.Next()) {
            if (auto* in = std::get_if<InputMessage>(&*m)) {
                since.events.insert(since.events.end(), in->events.begin(), in->events.end());
                continue;
            }
            if (auto* read = std::get_if<FileReadMessage>(&*m)) {
                since.reads.push_back(read->file);
                continue;
            }
            if (auto* retract = std::get_if<RetractMessage>(&*m)) {
                // A park that cannot forget what came after the moment goes.
                if (!run.Retract(retract->events, retract->reads, retract->known_us)) ::_exit(0);
                since.Clear();
                continue;
            }
            auto* serve = std::get_if<ServeMessage>(&*m);
            auto* chain = std::get_if<ChainMessage>(&*m);
            if (serve == nullptr && chain == nullptr) continue;
            Fd channel = control.TakePassed();
            if (serve != nullptr)
                since.events.insert(since.events.end(), serve->events.begin(), serve->events.end());
            if (chain != nullptr)
                since.events.insert(since.events.end(), chain->events.begin(), chain->events.end());
            const pid_t pid = channel ? ::fork() : -1;
            if (pid == 0) {
                control.Close();
                if (serve != nullptr) {
                    BecomeServer(run, refresh, serve->first, serve->last, std::move(channel), since,
                                 serve->watermark_us);
                } else {
                    BecomeChain(run, refresh, std::move(channel), since, chain->watermark_us);
                }
                return;
            }
            since.Clear();
        }
        // The end of its socket is the park's sign to go.
        if (!open || !control.Open()) ::_exit(0);
    }
}

// The copy of the run that follows the live run's input as the service hands it on:
// it parks a copy of itself every few seconds of the run, and serves the requests that
// it is nearer to than any park.
class Chain final : public Role {
public:
    // `last_park` is the refresh of the park it was forked from, if any.
    Chain(Channel up, std::optional<std::uint64_t> last_park)
        : up_(std::move(up)), last_park_(last_park) {}

    void AtRefresh(RemadeRun& run, std::uint64_t refresh) override;
    void NeedInput(RemadeRun& run, pc::Micros t) override;
    [[noreturn]] void Finish(const RemadeEnd& end) override;

private:
    struct Pending {
        RequestMessage request;
        Fd channel;
    };
    // Receives the service's messages (waiting for one when `wait`); false once the
    // service has gone.
    bool Pump(RemadeRun& run, bool wait);
    void MakePark(RemadeRun& run, std::uint64_t refresh);
    // Serves from here the requests that begin at `refresh` or later, and hands back
    // those that began before it. Returns in a server only when this is one.
    void Dispatch(RemadeRun* run, std::uint64_t refresh);
    void Progress(bool now);
    // In a forked copy: the chain's sockets closed.
    void Forget();

    Channel up_;
    std::optional<std::uint64_t> last_park_;
    std::deque<Pending> pending_;
    std::uint64_t refresh_ = 0;
    std::uint64_t progress_sent_ = 0;
};

void Chain::AtRefresh(RemadeRun& run, std::uint64_t refresh) {
    refresh_ = refresh;
    if (!Pump(run, false)) run.Stop();
    if (!last_park_ || refresh >= *last_park_ + park_interval_refreshes) {
        MakePark(run, refresh);
        if (this_role != this) return;
    }
    Dispatch(&run, refresh);
    if (this_role != this) return;
    Progress(false);
}

// The run asks again until the input it needs has come.
void Chain::NeedInput(RemadeRun& run, pc::Micros) {
    Progress(true);
    if (!Pump(run, true)) run.Stop();
    // Past refresh_'s picture, no request can be served from here.
    Dispatch(nullptr, refresh_ + 1);
}

bool Chain::Pump(RemadeRun& run, bool wait) {
    ReapChildren();
    if (wait) WaitFor(up_.Get(), !up_.Idle());
    const bool open = up_.Receive();
    while (std::optional<Message> m = up_.Next()) {
        if (auto* f = std::get_if<FileReadMessage>(&*m)) {
            run.FileRead(f->file);
        } else if (auto* in = std::get_if<InputMessage>(&*m)) {
            for (const pc::InputEvent& e : in->events) run.Append(e);
        } else if (auto* w = std::get_if<WatermarkMessage>(&*m)) {
            run.SetWatermark(w->time_us);
        } else if (auto* r = std::get_if<RequestMessage>(&*m)) {
            pending_.push_back({*r, up_.TakePassed()});
        }
    }
    up_.Flush();
    return open && up_.Open();
}

void Chain::Dispatch(RemadeRun* run, std::uint64_t refresh) {
    while (!pending_.empty()) {
        Pending pending = std::move(pending_.front());
        pending_.pop_front();
        if (run == nullptr || pending.request.first < refresh) {
            up_.Queue(PassedMessage{pending.request}, std::move(pending.channel));
            continue;
        }
        if (!pending.channel) continue;
        const pid_t pid = ::fork();
        if (pid != 0) continue;  // the channel is the server's alone now
        Forget();
        BecomeServer(*run, refresh, pending.request.first, pending.request.last,
                     std::move(pending.channel), {}, run->Watermark().value_or(0));
        return;
    }
}

void Chain::MakePark(RemadeRun& run, std::uint64_t refresh) {
    auto pair = SocketPair();
    if (!pair) return;
    const pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
        pair->first.Reset();
        Forget();
        // Here only a park, until it forks a copy that returns as a server or chain.
        this_role = nullptr;
        ParkLoop(run, refresh, Channel(std::move(pair->second)));
        return;
    }
    pair->second.Reset();
    last_park_ = refresh;
    up_.Queue(ParkMadeMessage{refresh, run.EventsAppended(), run.ReadsReported()},
              std::move(pair->first));
}

void Chain::Progress(bool now) {
    if (refresh_ == progress_sent_) return;
    if (!now && refresh_ < progress_sent_ + progress_interval_refreshes) return;
    progress_sent_ = refresh_;
    up_.Queue(ProgressMessage{refresh_});
}

void Chain::Forget() {
    up_.Close();
    pending_.clear();
}

void Chain::Finish(const RemadeEnd& end) {
    if (end.kind != RemadeEnd::Kind::Stopped) {
        Progress(true);
        // What it was asked for the parks make.
        Dispatch(nullptr, 0);
        if (end.kind == RemadeEnd::Kind::Failed) {
            up_.SendNow(FailedMessage{end.error});
        } else {
            up_.SendNow(EndedMessage{end.refreshes, end.status});
        }
    }
    ::_exit(0);
}

void BecomeChain(RemadeRun& run, std::uint64_t refresh, Fd channel, const Since& since,
                 pc::Micros watermark) {
    auto* chain = new Chain(Channel(std::move(channel)), refresh);
    since.Give(run, watermark);
    Become(run, *chain);
    chain->AtRefresh(run, refresh);
}

// The service: the live run's input and requests, the chain and the parks.
class Service final {
public:
    Service(Fd live, std::string program, ProgramEntry entry)
        : live_(std::move(live)), program_(std::move(program)), entry_(entry) {}
    int Run();

private:
    struct Park {
        std::uint64_t refresh = 0;
        Channel control;
        std::uint64_t events = 0;  // the input it holds
        std::uint64_t reads = 0;
    };
    struct Pending {
        RequestMessage request;
        Fd channel;
        // The chain handed it back: a park must make it.
        bool passed = false;
    };

    void FromLive(Message message);
    void ToChain(const Message& message, Fd pass = Fd()) {
        if (chain_.Open()) chain_.Queue(message, std::move(pass));
    }
    void FromChain(Message message);
    // The chain from power-on, forked from the service itself.
    void StartChain();
    void TakeOver(const TakeOverMessage& m);
    void Dispatch();
    void ThinParks();
    // False when the park is gone.
    bool SendSince(Park& park, Message last, Fd pass);
    // In a forked copy: every socket of the service's closed.
    void Forget();

    Channel live_;
    std::string program_;
    ProgramEntry entry_;
    std::optional<RunOrigin> origin_;
    // The run's input as it now stands.
    std::vector<FileCheck> reads_;
    std::vector<pc::InputEvent> events_;
    pc::Micros watermark_ = 0;
    bool watermark_given_ = false;
    Channel chain_;
    std::uint64_t chain_refresh_ = 0;
    // The chain's program ended (or failed): the parks make the rest.
    bool chain_done_ = false;
    std::vector<Park> parks_;
    std::deque<Pending> pending_;
    bool failed_ = false;
};

int Service::Run() {
    CatchChildren(waiting_mask);
    // A park whose chain has gone is the service's to reap.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (;;) {
        pollfd fds[2] = {
            {live_.Get(), static_cast<short>(POLLIN | (live_.Idle() ? 0 : POLLOUT)), 0},
            {chain_.Open() ? chain_.Get() : -1,
             static_cast<short>(POLLIN | (chain_.Idle() ? 0 : POLLOUT)), 0}};
        WaitForAny(fds);
        const bool live_open = live_.Receive();
        while (std::optional<Message> m = live_.Next()) FromLive(std::move(*m));
        if (chain_.Open()) {
            const bool chain_open = chain_.Receive();
            while (std::optional<Message> m = chain_.Next()) FromChain(std::move(*m));
            if (!chain_open) chain_.Close();
        }
        Dispatch();
        live_.Flush();
        chain_.Flush();
        if (!live_open || !live_.Open()) return 0;
    }
}

void Service::FromLive(Message message) {
    if (auto* m = std::get_if<BeginMessage>(&message)) {
        if (origin_ || failed_) return;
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
        origin_ = origin;
        StartChain();
    } else if (auto* f = std::get_if<FileReadMessage>(&message)) {
        if (!origin_) return;
        reads_.push_back(f->file);
        ToChain(*f);
    } else if (auto* in = std::get_if<InputMessage>(&message)) {
        if (!origin_) return;
        events_.insert(events_.end(), in->events.begin(), in->events.end());
        ToChain(*in);
    } else if (auto* w = std::get_if<WatermarkMessage>(&message)) {
        watermark_ = std::max(watermark_, w->time_us);
        watermark_given_ = true;
        ToChain(WatermarkMessage{watermark_});
    } else if (auto* r = std::get_if<RequestMessage>(&message)) {
        Fd channel = live_.TakePassed();
        if (!channel) return;
        const bool complete = watermark_ == std::numeric_limits<pc::Micros>::max();
        if (!origin_ || !watermark_given_ ||
            (!complete && pc::PictureTimeUs(r->last) > watermark_)) {
            Channel(std::move(channel))
                .SendNow(ErrorMessage{"refresh " + std::to_string(r->last) +
                                      " is beyond the run so far"});
            return;
        }
        pending_.push_back({*r, std::move(channel)});
    } else if (auto* t = std::get_if<TakeOverMessage>(&message)) {
        if (origin_) TakeOver(*t);
    }
}

void Service::FromChain(Message message) {
    if (auto* p = std::get_if<ProgressMessage>(&message)) {
        chain_refresh_ = p->refresh;
        live_.Queue(*p);
    } else if (auto* park = std::get_if<ParkMadeMessage>(&message)) {
        Fd control = chain_.TakePassed();
        if (!control) return;
        parks_.push_back({park->refresh, Channel(std::move(control)), park->events, park->reads});
        ThinParks();
    } else if (auto* passed = std::get_if<PassedMessage>(&message)) {
        Fd channel = chain_.TakePassed();
        if (channel) pending_.push_front({passed->request, std::move(channel), true});
    } else if (auto* failed = std::get_if<FailedMessage>(&message)) {
        // The parks still make what came before the failure.
        chain_done_ = true;
        live_.Queue(*failed);
    } else if (std::holds_alternative<EndedMessage>(message)) {
        chain_done_ = true;
    }
}

void Service::Forget() {
    live_.Close();
    chain_.Close();
    for (Park& p : parks_) p.control.Close();
    parks_.clear();
    pending_.clear();
}

void Service::StartChain() {
    auto pair = SocketPair();
    if (!pair) return;
    const pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
        pair->first.Reset();
        Forget();
        auto* chain = new Chain(Channel(std::move(pair->second)), std::nullopt);
        auto* run = new RemadeRun(*origin_, entry_, *chain);
        for (const FileCheck& f : reads_) run->FileRead(f);
        for (const pc::InputEvent& e : events_) run->Append(e);
        if (watermark_given_) run->SetWatermark(watermark_);
        this_role = chain;
        RunCopy(*run);
    }
    pair->second.Reset();
    chain_ = Channel(std::move(pair->first));
    chain_refresh_ = 0;
    chain_done_ = false;
}

void Service::TakeOver(const TakeOverMessage& m) {
    events_.resize(std::min<std::size_t>(events_.size(), m.events));
    reads_.resize(std::min<std::size_t>(reads_.size(), m.reads));
    watermark_ = m.known_us;
    // The chain's input is no longer the run's; nor are the requests the live run made.
    chain_.Close();
    chain_done_ = false;
    pending_.clear();
    // The parks after the moment go; those before it forget what came after it.
    Park* latest = nullptr;
    for (std::size_t i = 0; i < parks_.size();) {
        Park& p = parks_[i];
        const RetractMessage retract{std::min(p.events, m.events), std::min(p.reads, m.reads),
                                     m.known_us};
        if (p.refresh > m.refresh || !p.control.SendNow(retract)) {
            parks_.erase(parks_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        p.events = retract.events;
        p.reads = retract.reads;
        ++i;
    }
    if (!parks_.empty()) latest = &parks_.back();
    auto pair = latest != nullptr ? SocketPair() : std::nullopt;
    if (pair &&
        SendSince(*latest, ChainMessage{watermark_, latest->events, {}}, std::move(pair->second))) {
        chain_ = Channel(std::move(pair->first));
        chain_refresh_ = latest->refresh;
        return;
    }
    StartChain();
}

bool Service::SendSince(Park& park, Message last, Fd pass) {
    for (std::size_t r = park.reads; r < reads_.size(); ++r)
        if (!park.control.SendNow(FileReadMessage{reads_[r]})) return false;
    // The events since the park, in messages of a bounded size; the last goes with
    // the message itself.
    std::size_t at = park.events;
    while (events_.size() - at > events_per_message) {
        InputMessage part;
        part.events.assign(events_.begin() + static_cast<std::ptrdiff_t>(at),
                           events_.begin() + static_cast<std::ptrdiff_t>(at + events_per_message));
        if (!park.control.SendNow(part)) return false;
        at += events_per_message;
    }
    const std::vector<pc::InputEvent> rest(events_.begin() + static_cast<std::ptrdiff_t>(at),
                                           events_.end());
    if (auto* serve = std::get_if<ServeMessage>(&last)) serve->events = rest;
    if (auto* chain = std::get_if<ChainMessage>(&last)) chain->events = rest;
    return park.control.SendNow(last, std::move(pass));
}

// Each request goes to the copy nearest before its first refresh: the chain while it
// has not reached it, else the latest park at or before it.
void Service::Dispatch() {
    for (std::size_t i = 0; i < pending_.size();) {
        const RequestMessage request = pending_[i].request;
        Park* best = nullptr;
        for (Park& p : parks_)
            if (p.refresh <= request.first && (best == nullptr || p.refresh > best->refresh))
                best = &p;
        const bool chain_nearer = chain_.Open() && !chain_done_ && !pending_[i].passed &&
                                  chain_refresh_ <= request.first &&
                                  (best == nullptr || chain_refresh_ > best->refresh);
        if (!chain_nearer && best == nullptr) {
            if (chain_.Open() && !chain_done_) {
                ++i;  // the chain has not made a park so far back yet
                continue;
            }
            Channel(std::move(pending_[i].channel))
                .SendNow(ErrorMessage{"no copy of the run is left to make refresh " +
                                      std::to_string(request.first)});
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        Pending pending = std::move(pending_[i]);
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        if (chain_nearer) {
            ToChain(request, std::move(pending.channel));
        } else if (!SendSince(
                       *best,
                       ServeMessage{request.first, request.last, watermark_, best->events, {}},
                       std::move(pending.channel))) {
            // A park that is gone (the system killed it) is forgotten; the request's
            // channel went with the message, and its end tells the live run.
            std::erase_if(parks_, [&](const Park& p) { return &p == best; });
        }
    }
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
        parks_.erase(parks_.begin() + static_cast<std::ptrdiff_t>(victim));
    }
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
    // The service ends with the live run: at the end of its socket, which the live
    // process's end closes however it ends, and which the service, computing nothing
    // itself, sees at once.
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
