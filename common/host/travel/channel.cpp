// Sockets are blocking; a call that must not wait says so with MSG_DONTWAIT. A passed
// socket rides on the first byte of its message, so it arrives no later than the
// message that names it.
#include "common/host/travel/channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host::travel {

namespace {

constexpr std::size_t receive_chunk = 1 << 16;
constexpr int sockets_per_receive = 16;
constexpr int chunks_per_receive = 16;

// Sends bytes, with `pass` riding on them when it is a socket; the bytes sent, or -1
// with errno set.
ssize_t SendSome(int fd, const std::uint8_t* bytes, std::size_t count, int pass, int flags) {
    iovec io{const_cast<std::uint8_t*>(bytes), count};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (pass >= 0) {
        std::memset(control, 0, sizeof control);
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &pass, sizeof(int));
    }
    for (;;) {
        const ssize_t sent = ::sendmsg(fd, &message, flags | MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR) return sent;
    }
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        Reset();
        fd_ = other.Release();
    }
    return *this;
}

int Fd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<std::pair<Fd, Fd>> SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
    return std::pair{Fd(fds[0]), Fd(fds[1])};
}

void Channel::Queue(const Message& message, Fd pass) {
    if (pass) passing_.emplace_back(out_.size(), std::move(pass));
    Encode(message, out_);
    Send(false);
}

bool Channel::Flush() {
    return Send(false);
}

bool Channel::SendNow(const Message& message, Fd pass) {
    if (pass) passing_.emplace_back(out_.size(), std::move(pass));
    Encode(message, out_);
    return Send(true);
}

bool Channel::Send(bool wait) {
    if (!Open()) return false;
    while (sent_ < out_.size()) {
        int pass = -1;
        std::size_t until = out_.size();
        if (!passing_.empty()) {
            if (passing_.front().first == sent_) {
                pass = passing_.front().second.Get();
                if (passing_.size() > 1) until = passing_[1].first;
            } else {
                until = passing_.front().first;
            }
        }
        const ssize_t sent =
            SendSome(fd_.Get(), out_.data() + sent_, until - sent_, pass, wait ? 0 : MSG_DONTWAIT);
        if (sent < 0) {
            if (!wait && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            // Nothing queued will go: the sockets it was to pass are closed, so that
            // whoever holds their other ends sees them end.
            broken_ = true;
            passing_.clear();
            out_.clear();
            sent_ = 0;
            return false;
        }
        if (pass >= 0) passing_.pop_front();
        sent_ += static_cast<std::size_t>(sent);
    }
    out_.clear();
    sent_ = 0;
    return true;
}

bool Channel::ReceiveOnce(bool wait) {
    std::span<std::uint8_t> space = reader_.Space(receive_chunk);
    iovec io{space.data(), space.size()};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * sockets_per_receive)];
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = ::recvmsg(fd_.Get(), &message, (wait ? 0 : MSG_DONTWAIT) | MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return !wait && (errno == EAGAIN || errno == EWOULDBLOCK);
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
        if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(h) + i * sizeof(int), sizeof(int));
            passed_.emplace_back(fd);
        }
    }
    if (got == 0) return false;
    reader_.Commit(static_cast<std::size_t>(got));
    return !reader_.Damaged();
}

bool Channel::Receive() {
    if (!Open()) return false;
    // A bounded amount at a time, so that a fast writer cannot keep the reader here.
    for (int chunk = 0; chunk < chunks_per_receive; ++chunk) {
        const std::size_t before = reader_.Pending();
        if (!ReceiveOnce(false)) return false;
        // Nothing more has come.
        if (reader_.Pending() == before) return true;
    }
    return true;
}

bool Channel::ReceiveWaiting() {
    return Open() && ReceiveOnce(true);
}

Fd Channel::TakePassed() {
    if (passed_.empty()) return Fd();
    Fd fd = std::move(passed_.front());
    passed_.pop_front();
    return fd;
}

}  // namespace host::travel
