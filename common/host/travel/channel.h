// A Unix stream socket carrying travel messages, with the sockets that some of them
// hand on (a request's channel for its pictures) passed beside their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "common/host/travel/wire.h"

namespace host::travel {

// A file descriptor that is closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd() { Reset(); }
    int Get() const { return fd_; }
    int Release();
    void Reset();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Two connected stream sockets, closed on exec; nothing when the system has none to give.
std::optional<std::pair<Fd, Fd>> SocketPair();

// One end of a socket: messages out through a queue that never blocks (or whole,
// blocking, where the writer has nothing else to do), messages in as they come.
class Channel {
public:
    Channel() = default;
    explicit Channel(Fd fd) : fd_(std::move(fd)) {}
    int Get() const { return fd_.Get(); }
    bool Open() const { return static_cast<bool>(fd_) && !broken_ && !reader_.Damaged(); }
    void Close() { fd_.Reset(); }

    // Queues the message, and the socket `pass` with it when it is one; then sends
    // what the socket takes now.
    void Queue(const Message& message, Fd pass = Fd());
    // Sends what is queued as far as the socket takes it without waiting; false once
    // the other end is gone.
    bool Flush();
    bool Idle() const { return out_.size() == sent_; }
    // Sends what is queued and then the message, waiting as long as it takes; false
    // when the other end is gone.
    bool SendNow(const Message& message, Fd pass = Fd());

    // Receives what has come, without waiting; false at the end of the stream, when
    // the stream is damaged, or on an error.
    bool Receive();
    // Waits until something comes; false at the end, on damage or an error.
    bool ReceiveWaiting();
    std::optional<Message> Next() { return reader_.Next(); }
    bool Damaged() const { return reader_.Damaged(); }
    // The sockets passed with the messages received, in their order.
    Fd TakePassed();

private:
    bool Send(bool wait);
    bool ReceiveOnce(bool wait);

    Fd fd_;
    bool broken_ = false;
    std::vector<std::uint8_t> out_;
    std::size_t sent_ = 0;
    // Where in `out_` a socket to pass begins its message.
    std::deque<std::pair<std::size_t, Fd>> passing_;
    MessageReader reader_;
    std::deque<Fd> passed_;
};

}  // namespace host::travel
