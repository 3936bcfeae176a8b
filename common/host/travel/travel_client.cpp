// The live side of the travel service.
#include "common/host/travel/travel_client.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "common/host/travel/travel_service.h"

// Runs the travel service as a child process on one end of a socket pair and keeps the other end
// in service_. Applied input gathers in input_, and SendInput empties it ahead of other messages,
// so the service sees events, file reads and watermarks in the order the run made them. Each
// accepted request gets a socket pair of its own, whose far end travels with the request. Poll
// hands out what Read has moved from those sockets into arrived_, while service_ itself yields
// only progress and failure.
extern char** environ;

namespace host::travel {

namespace {

// Sixteen pictures of the graphics modes.
constexpr int request_socket_bytes = 1 << 20;

}  // namespace

std::unique_ptr<TravelService> TravelService::Start(const RunOrigin& origin, std::string& error,
                                                    const std::string& executable) {
    auto pair = SocketPair();
    if (!pair) {
        error = std::string("cannot make a socket for the travel service: ") + std::strerror(errno);
        return nullptr;
    }
    // The service finds its socket at a number of its own.
    const int child_fd = pair->second.Get() == 3 ? 4 : 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Duplicating onto a different number gives the child a descriptor that stays open across
    // exec, which is why child_fd becomes 4 when the socket is already 3.
    posix_spawn_file_actions_adddup2(&actions, pair->second.Get(), child_fd);
    // Its own process group, so that the terminal's Ctrl+C is the live run's to act
    // on; the signals at their defaults whatever the live run does with them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The group, mask and default signals set below take effect only through these flags.
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // A signal that the live run ignores would stay ignored across exec, so each is put back
    // explicitly.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    const std::string fd_text = std::to_string(child_fd);
    // ServiceMain compares this with its own parent and exits at once if the live process has
    // already gone.
    const std::string parent_text = std::to_string(::getpid());
    const std::string option(service_option);
    char* const argv[] = {const_cast<char*>(executable.c_str()), const_cast<char*>(option.c_str()),
                          const_cast<char*>(fd_text.c_str()),
                          const_cast<char*>(parent_text.c_str()), nullptr};
    pid_t pid = 0;
    const int status =
        ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself, so the text comes from status and not from
    // errno.
    if (status != 0) {
        error = "cannot start the travel service (" + executable + "): " + std::strerror(status);
        return nullptr;
    }
    // While this process held the service's end too, it would not see the socket close when the
    // service dies.
    pair->second.Reset();

    std::unique_ptr<TravelService> service(new TravelService(pid, std::move(pair->first)));
    // Has to be the first message: the service drops file reads and input that reach it before it
    // knows the run's origin.
    BeginMessage begin;
    begin.program = origin.settings.program;
    begin.time_of_day_cs = origin.settings.time_of_day_cs;
    begin.disk_time = origin.settings.disk_time;
    begin.heap = origin.settings.heap;
    begin.dos_memory = origin.settings.dos_memory;
    begin.file_hash = origin.file_hash;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(origin.folder, ec);
    begin.folder = ec ? origin.folder : folder.lexically_normal().string();
    service->service_.Queue(begin);
    return service;
}

std::unique_ptr<TravelSource> StartTravelService(const RunOrigin& origin, std::string& error) {
    return TravelService::Start(origin, error);
}

TravelService::TravelService(pid_t pid, Fd socket) : pid_(pid), service_(std::move(socket)) {}

TravelService::~TravelService() {
    service_.Close();
    requests_.clear();
    // Its parks end with it; its servers when they find their channels closed.
    ::kill(pid_, SIGKILL);
    // The wait is repeated when a signal interrupts it, so that the killed child is reaped.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void TravelService::FileRead(const FileCheck& file) {
    SendInput();
    service_.Queue(FileReadMessage{file});
}

void TravelService::Append(const pc::InputEvent& event) {
    input_.push_back(event);
    if (input_.size() >= events_per_message) SendInput();
}

void TravelService::SendInput() {
    if (input_.empty()) return;
    service_.Queue(InputMessage{std::move(input_)});
    // A moved-from vector has no promised contents; clearing it makes it surely empty for the next
    // batch.
    input_.clear();
}

// The buffered events go first, since the watermark promises that everything up to t has been
// given.
void TravelService::SetWatermark(pc::Micros t) {
    SendInput();
    service_.Queue(WatermarkMessage{t});
}

void TravelService::RunEnded() {
    // The service takes the largest time as a complete run and then accepts requests for any
    // refresh.
    SetWatermark(std::numeric_limits<pc::Micros>::max());
}

void TravelService::TakeOver(std::uint64_t refresh, pc::Micros known_us, std::uint64_t events,
                             std::uint64_t reads) {
    // Events sent after the cut would count as new input, even those the takeover is meant to
    // discard.
    SendInput();
    requests_.clear();
    arrived_.clear();
    // Progress can only fall here: 200 taken over at 140 becomes 140, while 90 stays 90.
    service_refresh_ = std::min(service_refresh_, refresh);
    service_.Queue(TakeOverMessage{refresh, known_us, events, reads});
}

std::uint32_t TravelService::Request(std::uint64_t first, std::uint64_t last) {
    // The id is used up even when the request fails at once, because the Error arrival carries it.
    // Takeovers do not restart the count, so old and new requests stay apart.
    const std::uint32_t id = next_request_++;
    SendInput();
    auto pair = SocketPair();
    // A service whose own run failed still makes what came before the failure.
    if (!service_.Open() || !pair || first == 0 || last < first) {
        Arrival a;
        a.kind = Arrival::Kind::Error;
        a.request = id;
        a.error = !service_.Open()             ? failure_.value_or("the travel service has ended")
                  : first == 0 || last < first ? "no such refreshes"
                                               : "cannot make a socket";
        arrived_.push_back(std::move(a));
        return id;
    }
    // Room for a run of pictures in the socket, so that the server can run ahead of a
    // live run that takes them once a refresh (as far as the system allows).
    const int room = request_socket_bytes;
    ::setsockopt(pair->second.Get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    service_.Queue(RequestMessage{id, first, last}, std::move(pair->second));
    requests_.push_back({id, Channel(std::move(pair->first)), false});
    return id;
}

void TravelService::Cancel(std::uint32_t request) {
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
        if (it->id != request) continue;
        // Erasing the entry drops its channel; a server sees that end closed, or fails to send,
        // and exits.
        requests_.erase(it);
        break;
    }
    std::erase_if(arrived_, [&](const Arrival& a) { return a.request == request; });
}

void TravelService::Read() {
    SendInput();
    if (service_.Open()) {
        service_.Flush();
        const bool open = service_.Receive();
        while (std::optional<Message> m = service_.Next()) {
            if (auto* p = std::get_if<ProgressMessage>(&*m)) service_refresh_ = p->refresh;
            if (auto* f = std::get_if<FailedMessage>(&*m)) failure_ = f->text;
        }
        // Closed only after the loop, so that messages received just before the end, such as a
        // failure, are still taken.
        if (!open) service_.Close();
    }
    if (!service_.Open() && !failure_) failure_ = "the travel service has ended";
    // Read even when the service is gone, since servers are processes with their own sockets.
    // Finished entries are marked here and erased afterwards, so the loop's iterators stay valid.
    for (Open& open : requests_) ReadRequest(open);
    std::erase_if(requests_, [](const Open& o) { return o.finished; });
}

void TravelService::ReadRequest(Open& open) {
    const bool alive = open.channel.Receive();
    while (std::optional<Message> m = open.channel.Next()) {
        Arrival a;
        a.request = open.id;
        if (auto* p = std::get_if<PictureMessage>(&*m)) {
            a.kind = Arrival::Kind::Picture;
            a.refresh = p->refresh;
            a.picture = std::move(p->picture);
        } else if (std::holds_alternative<DoneMessage>(*m)) {
            a.kind = Arrival::Kind::Done;
            open.finished = true;
        } else if (auto* e = std::get_if<EndedMessage>(&*m)) {
            a.kind = Arrival::Kind::Ended;
            a.refresh = e->refreshes;
            a.status = e->status;
            open.finished = true;
        } else if (auto* x = std::get_if<ErrorMessage>(&*m)) {
            a.kind = Arrival::Kind::Error;
            a.error = x->text;
            open.finished = true;
        } else {
            continue;
        }
        arrived_.push_back(std::move(a));
        if (open.finished) return;
    }
    // The channel ended without Done, Ended or Error, so an Error is made up to give the request
    // its one final arrival.
    if (!alive && !open.finished) {
        Arrival a;
        a.kind = Arrival::Kind::Error;
        a.request = open.id;
        a.error = failure_ ? *failure_ : "the travel service stopped before making the pictures";
        arrived_.push_back(std::move(a));
        open.finished = true;
    }
}

bool TravelService::Poll(Arrival& out) {
    // The sockets are read only once arrived_ is empty; false means nothing has come yet, not that
    // a request is over.
    if (arrived_.empty()) Read();
    if (arrived_.empty()) return false;
    out = std::move(arrived_.front());
    arrived_.pop_front();
    return true;
}

// Reads nothing itself, so Poll has to follow. Writability is asked for only while output is
// queued; otherwise a writable socket would end each wait at once.
void TravelService::Wait(int timeout_ms) {
    if (!arrived_.empty()) return;
    SendInput();
    std::vector<pollfd> fds;
    if (service_.Open())
        fds.push_back(
            {service_.Get(), static_cast<short>(POLLIN | (service_.Idle() ? 0 : POLLOUT)), 0});
    for (const Open& open : requests_) fds.push_back({open.channel.Get(), POLLIN, 0});
    if (fds.empty()) return;
    ::poll(fds.data(), fds.size(), timeout_ms);
}

}  // namespace host::travel
