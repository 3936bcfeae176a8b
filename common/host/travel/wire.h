// The messages between a live run and its travel service, and between the service
// and its parked runs: records of fixed-width little-endian fields, each behind its
// length and type, on a stream socket. A reader takes any bytes and hands out whole
// messages; bytes that do not make one (a length beyond the bounds, a field out of
// range, a record cut short) mark the stream damaged, and nothing more is read from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/host/input_script.h"
#include "common/host/run_hash.h"
#include "common/pc/input_event.h"
#include "common/pc/picture.h"

namespace host::travel {

// Live run to service: what the run is, the files it read, its applied input, how far
// that input is known, and requests for pictures (each with the socket they go to).
// The service hands the run's input and the requests it cannot serve from a park on to
// the chain, the copy of the run that follows it.
struct BeginMessage {
    std::string program;
    std::uint32_t time_of_day_cs = 0;
    bool disk_time = true;
    std::uint32_t heap = 0;
    std::uint32_t dos_memory = 0;
    std::string folder;                       // absolute
    HashFunction file_hash = recording_hash;  // what the files' hashes were made with
    friend bool operator==(const BeginMessage&, const BeginMessage&) = default;
};
struct FileReadMessage {
    FileCheck file;
};
struct InputMessage {
    std::vector<pc::InputEvent> events;
};
struct WatermarkMessage {
    pc::Micros time_us = 0;
};
struct RequestMessage {
    std::uint32_t id = 0;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};
// Service to a parked run: make refreshes first..last, with the input that came since
// the park was made (the events from index `from` on).
struct ServeMessage {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    pc::Micros watermark_us = 0;
    std::uint64_t from = 0;
    std::vector<pc::InputEvent> events;
};
// Service to live run: how far the service's own run has come, or why it stopped.
struct ProgressMessage {
    std::uint64_t refresh = 0;
};
struct FailedMessage {
    std::string text;
};
// A request's pictures, then how it ended: the range made, the program ended before
// its last refresh, or an error.
struct PictureMessage {
    std::uint64_t refresh = 0;
    pc::Picture picture;
};
struct DoneMessage {};
struct EndedMessage {
    std::uint64_t refreshes = 0;
    std::int32_t status = 0;
};
struct ErrorMessage {
    std::string text;
};

// Live run to service: the run was taken over at refresh `refresh`: only its first
// `events` events and `reads` file reads stand, known up to `known_us` (the picture's
// moment), and new input follows.
struct TakeOverMessage {
    std::uint64_t refresh = 0;
    pc::Micros known_us = 0;
    std::uint64_t events = 0;
    std::uint64_t reads = 0;
};
// Service to a parked run: the same, for what the park holds.
struct RetractMessage {
    std::uint64_t events = 0;
    std::uint64_t reads = 0;
    pc::Micros known_us = 0;
};
// Service to a parked run: become the chain from here (with its socket), with the input
// that came since the park was made (the events from index `from` on).
struct ChainMessage {
    pc::Micros watermark_us = 0;
    std::uint64_t from = 0;
    std::vector<pc::InputEvent> events;
};
// The chain to the service: a park made at `refresh` holding that much of the run's
// input (with the park's socket); a request the chain had passed already, handed back
// with its socket.
struct ParkMadeMessage {
    std::uint64_t refresh = 0;
    std::uint64_t events = 0;
    std::uint64_t reads = 0;
};
struct PassedMessage {
    RequestMessage request;
};

using Message =
    std::variant<BeginMessage, FileReadMessage, InputMessage, WatermarkMessage, RequestMessage,
                 ServeMessage, ProgressMessage, FailedMessage, PictureMessage, DoneMessage,
                 EndedMessage, ErrorMessage, TakeOverMessage, RetractMessage, ChainMessage,
                 ParkMadeMessage, PassedMessage>;

// A message is at most this long: an input message of the largest batch, a picture of
// text mode, each with room to spare.
inline constexpr std::size_t largest_message_bytes = 4u << 20;
// The most events one message carries; longer input goes in several.
inline constexpr std::size_t events_per_message = 16384;

// Appends the message, with its length and type, to `out`.
void Encode(const Message& message, std::vector<std::uint8_t>& out);

class MessageReader {
public:
    // Room for at least `bytes` more at the end of the buffer, to receive into; then
    // Commit what was received.
    std::span<std::uint8_t> Space(std::size_t bytes);
    void Commit(std::size_t bytes);
    void Add(std::span<const std::uint8_t> bytes);
    // The next whole message, or nothing when it has not all come (or the stream is
    // damaged).
    std::optional<Message> Next();
    bool Damaged() const { return damaged_; }
    // Bytes received and not yet taken as messages.
    std::size_t Pending() const { return end_ - start_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool damaged_ = false;
};

}  // namespace host::travel
