// The travel messages on the wire: a 32-bit length (of the type and the body), an
// 8-bit type, then the body's fields in order, every number little-endian.
#include "common/host/travel/wire.h"

#include <cstring>
#include <type_traits>

namespace host::travel {

namespace {

// Converts between Message values and the bytes of the wire. Encode appends one framed message to
// a caller's buffer, picking the Body overload that writes its fields through Writer. In the other
// direction, received bytes gather in a MessageReader, and Next cuts off one complete message at a
// time and has Decode rebuild it through Reader. Each Body and its Decode case must keep the same
// field order, and this enumeration must follow the order of Message's alternatives, since TypeOf
// derives the type byte from the position there. Once a message proves malformed, the
// MessageReader yields nothing more.
enum class Type : std::uint8_t {
    Begin = 1,
    FileRead,
    Input,
    Watermark,
    Request,
    Serve,
    Progress,
    Failed,
    Picture,
    Done,
    Ended,
    Error,
    TakeOver,
    Retract,
    Chain,
    ParkMade,
    Passed,
};

// Names and messages are short; a folder is a path.
constexpr std::size_t longest_text = 65536;
// The largest picture of the display: text mode's 720x400, with a full colour table.
constexpr std::uint32_t largest_picture_side = 1024;
// Counted in bytes, three to a colour: 256 colours make 768.
constexpr std::uint32_t largest_palette_bytes = 768;
// One event as Writer::Events lays it out: the time, five single-byte fields (kind, scancode,
// extended, pressed, button), then x and y, 21 bytes in all. Reader::Events relies on this to
// check a count before reading.
constexpr std::size_t event_bytes = 8 + 5 + 4 + 4;
// The length's four bytes and the type. The length does not count itself, so a message without
// fields has length 1 and takes 5 bytes.
constexpr std::size_t header_bytes = 5;

// Appends to a vector it only refers to, which must outlive it. Limits are checked on reading
// alone, so a sender must keep its texts and event lists within what Reader accepts.
class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
    void U8(std::uint8_t v) { out_.push_back(v); }
    void U16(std::uint16_t v) { Bytes(v, 2); }
    void U32(std::uint32_t v) { Bytes(v, 4); }
    void U64(std::uint64_t v) { Bytes(v, 8); }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void Text(const std::string& s) {
        U32(static_cast<std::uint32_t>(s.size()));
        out_.insert(out_.end(), s.begin(), s.end());
    }
    // Writes no count: the reader must be able to work out the size from fields written before.
    void Raw(const std::vector<std::uint8_t>& bytes) {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }
    void Events(const std::vector<pc::InputEvent>& events) {
        U32(static_cast<std::uint32_t>(events.size()));
        for (const pc::InputEvent& e : events) {
            U64(e.time_us);
            U8(static_cast<std::uint8_t>(e.kind));
            U8(e.scancode);
            U8(e.extended ? 1 : 0);
            U8(e.pressed ? 1 : 0);
            U8(static_cast<std::uint8_t>(e.button));
            I32(e.x);
            I32(e.y);
        }
    }

private:
    // Shifting puts the low byte first whatever the host's own byte order: 701 (0x2BD) as a U16
    // goes out as BD 02.
    void Bytes(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::vector<std::uint8_t>& out_;
};

// Reads fields off a body; any field that does not fit or is out of range leaves it
// failed, and every later read returns zero.
class Reader {
public:
    // The body is viewed, not copied, so its bytes must stay in place while fields are read.
    explicit Reader(std::span<const std::uint8_t> body) : body_(body) {}
    bool Ok() const { return ok_; }
    bool AtEnd() const { return at_ == body_.size(); }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Bytes(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Bytes(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Bytes(4)); }
    std::uint64_t U64() { return Bytes(8); }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    // A byte other than 0 or 1 fails the read instead of counting as true.
    bool Flag() {
        const std::uint8_t v = U8();
        if (v > 1) ok_ = false;
        return v == 1;
    }
    std::string Text() {
        const std::uint32_t n = U32();
        // The count is checked before the string is made, so a corrupt one cannot cause a huge
        // allocation.
        if (n > longest_text || !Has(n)) return Fail(), std::string();
        std::string s(reinterpret_cast<const char*>(body_.data() + at_), n);
        at_ += n;
        return s;
    }
    bool Raw(std::vector<std::uint8_t>& out, std::size_t n) {
        if (!Has(n)) return Fail(), false;
        out.assign(body_.begin() + static_cast<std::ptrdiff_t>(at_),
                   body_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return true;
    }
    std::vector<pc::InputEvent> Events() {
        std::vector<pc::InputEvent> events;
        const std::uint32_t n = U32();
        // Checked before the reserve: 2 events need 42 bytes still unread. Widening the count
        // first keeps the product from wrapping at 32 bits.
        if (n > events_per_message || !Has(static_cast<std::size_t>(n) * event_bytes))
            return Fail(), events;
        events.reserve(n);
        for (std::uint32_t i = 0; i < n && ok_; ++i) {
            pc::InputEvent e;
            e.time_us = U64();
            const std::uint8_t kind = U8();
            // The loop stops after this event, and Next discards the whole message. Quit has to
            // remain the highest kind: one numbered above it would be refused here.
            if (kind > static_cast<std::uint8_t>(pc::InputKind::Quit)) Fail();
            e.kind = static_cast<pc::InputKind>(kind);
            e.scancode = U8();
            e.extended = Flag();
            e.pressed = Flag();
            const std::uint8_t button = U8();
            if (button > static_cast<std::uint8_t>(pc::MouseButtonId::Middle)) Fail();
            e.button = static_cast<pc::MouseButtonId>(button);
            e.x = I32();
            e.y = I32();
            events.push_back(e);
        }
        return events;
    }
    void Fail() { ok_ = false; }

private:
    // Including ok_ is what makes a failure last, as each later read then fails too. Since at_
    // never passes the body's size, the subtraction cannot wrap, as adding n to at_ could.
    bool Has(std::size_t n) const { return ok_ && body_.size() - at_ >= n; }
    std::uint64_t Bytes(int n) {
        if (!Has(static_cast<std::size_t>(n))) return Fail(), 0;
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(body_[at_ + i]) << (8 * i);
        at_ += static_cast<std::size_t>(n);
        return v;
    }
    std::span<const std::uint8_t> body_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The order of the writes in each Body is the format itself: a field added or moved here needs the
// same change in Decode.
void Body(Writer& w, const BeginMessage& m) {
    w.Text(m.program);
    w.U32(m.time_of_day_cs);
    w.U8(m.disk_time ? 1 : 0);
    w.U32(m.heap);
    w.U32(m.dos_memory);
    w.Text(m.folder);
    w.U8(static_cast<std::uint8_t>(m.file_hash));
}
void Body(Writer& w, const FileReadMessage& m) {
    w.Text(m.file.name);
    w.U8(m.file.hash ? 1 : 0);
    // The hash's place is always filled, so the body keeps one shape. The flag before it tells a
    // missing hash from one that is really zero.
    w.U64(m.file.hash.value_or(0));
}
void Body(Writer& w, const InputMessage& m) {
    w.Events(m.events);
}
void Body(Writer& w, const WatermarkMessage& m) {
    w.U64(m.time_us);
}
void Body(Writer& w, const RequestMessage& m) {
    w.U32(m.id);
    w.U64(m.first);
    w.U64(m.last);
}
void Body(Writer& w, const ServeMessage& m) {
    w.U64(m.first);
    w.U64(m.last);
    w.U64(m.watermark_us);
    w.U64(m.from);
    w.Events(m.events);
}
void Body(Writer& w, const ProgressMessage& m) {
    w.U64(m.refresh);
}
void Body(Writer& w, const FailedMessage& m) {
    w.Text(m.text);
}
void Body(Writer& w, const PictureMessage& m) {
    w.U64(m.refresh);
    // The palette's size is sent in bytes. The pixels need no count, being one byte each, width
    // times height of them.
    w.U16(static_cast<std::uint16_t>(m.picture.width));
    w.U16(static_cast<std::uint16_t>(m.picture.height));
    w.U16(static_cast<std::uint16_t>(m.picture.palette.size()));
    w.Raw(m.picture.palette);
    w.Raw(m.picture.pixels);
}
void Body(Writer&, const DoneMessage&) {}
void Body(Writer& w, const EndedMessage& m) {
    w.U64(m.refreshes);
    w.I32(m.status);
}
void Body(Writer& w, const ErrorMessage& m) {
    w.Text(m.text);
}

void Body(Writer& w, const TakeOverMessage& m) {
    w.U64(m.refresh);
    w.U64(m.known_us);
    w.U64(m.events);
    w.U64(m.reads);
}
void Body(Writer& w, const RetractMessage& m) {
    w.U64(m.events);
    w.U64(m.reads);
    w.U64(m.known_us);
}
void Body(Writer& w, const ChainMessage& m) {
    w.U64(m.watermark_us);
    w.U64(m.from);
    w.Events(m.events);
}
void Body(Writer& w, const ParkMadeMessage& m) {
    w.U64(m.refresh);
    w.U64(m.events);
    w.U64(m.reads);
}
void Body(Writer& w, const PassedMessage& m) {
    // The same body as a Request; only the type byte tells them apart.
    Body(w, m.request);
}

// Shared by Request and Passed. Refreshes count from 1, so 0 is refused; 5..5 asks for one
// picture, and 5..4 fails.
RequestMessage DecodeRequest(Reader& r) {
    RequestMessage m;
    m.id = r.U32();
    m.first = r.U64();
    m.last = r.U64();
    if (m.first == 0 || m.last < m.first) r.Fail();
    return m;
}

// May return a message with zeroed fields after a failed read, so the caller must check Ok before
// using it.
std::optional<Message> Decode(Type type, Reader& r) {
    switch (type) {
        case Type::Begin: {
            BeginMessage m;
            m.program = r.Text();
            m.time_of_day_cs = r.U32();
            m.disk_time = r.Flag();
            m.heap = r.U32();
            m.dos_memory = r.U32();
            m.folder = r.Text();
            const std::uint8_t hash = r.U8();
            if (hash > static_cast<std::uint8_t>(HashFunction::xxh64)) r.Fail();
            m.file_hash = static_cast<HashFunction>(hash);
            return m;
        }
        case Type::FileRead: {
            FileReadMessage m;
            m.file.name = r.Text();
            const bool has_hash = r.Flag();
            const std::uint64_t hash = r.U64();
            // The hash is read even when the flag is off, to keep the position right for AtEnd.
            if (has_hash) m.file.hash = hash;
            return m;
        }
        case Type::Input:
            return InputMessage{r.Events()};
        case Type::Watermark:
            return WatermarkMessage{r.U64()};
        case Type::Request:
            return DecodeRequest(r);
        case Type::Serve: {
            ServeMessage m;
            m.first = r.U64();
            m.last = r.U64();
            m.watermark_us = r.U64();
            m.from = r.U64();
            m.events = r.Events();
            if (m.first == 0 || m.last < m.first) r.Fail();
            return m;
        }
        case Type::Progress:
            return ProgressMessage{r.U64()};
        case Type::Failed:
            return FailedMessage{r.Text()};
        case Type::Picture: {
            PictureMessage m;
            m.refresh = r.U64();
            const std::uint32_t width = r.U16();
            const std::uint32_t height = r.U16();
            const std::uint32_t palette = r.U16();
            // Sizes are settled before they are used to read. A 720x400 picture with 768 palette
            // bytes has a body of 14 + 768 + 288000 = 288782 bytes.
            if (width == 0 || height == 0 || width > largest_picture_side ||
                height > largest_picture_side || palette > largest_palette_bytes ||
                palette % 3 != 0) {
                r.Fail();
                return m;
            }
            m.picture.width = static_cast<int>(width);
            m.picture.height = static_cast<int>(height);
            if (r.Raw(m.picture.palette, palette))
                r.Raw(m.picture.pixels, static_cast<std::size_t>(width) * height);
            return m;
        }
        case Type::Done:
            return DoneMessage{};
        case Type::Ended: {
            EndedMessage m;
            m.refreshes = r.U64();
            m.status = r.I32();
            return m;
        }
        case Type::Error:
            return ErrorMessage{r.Text()};
        case Type::TakeOver: {
            TakeOverMessage m;
            m.refresh = r.U64();
            m.known_us = r.U64();
            m.events = r.U64();
            m.reads = r.U64();
            return m;
        }
        case Type::Retract: {
            RetractMessage m;
            m.events = r.U64();
            m.reads = r.U64();
            m.known_us = r.U64();
            return m;
        }
        case Type::Chain: {
            ChainMessage m;
            m.watermark_us = r.U64();
            m.from = r.U64();
            m.events = r.Events();
            return m;
        }
        case Type::ParkMade: {
            ParkMadeMessage m;
            m.refresh = r.U64();
            m.events = r.U64();
            m.reads = r.U64();
            return m;
        }
        case Type::Passed:
            return PassedMessage{DecodeRequest(r)};
    }
    return std::nullopt;
}

// The fold compares T with every alternative of Message and keeps the index that matches. T must
// be one of them, as it is when it comes from Encode's visit.
template <typename T>
constexpr Type TypeOf() {
    constexpr std::size_t index = []<std::size_t... I>(std::index_sequence<I...>) {
        std::size_t found = 0;
        ((std::is_same_v<T, std::variant_alternative_t<I, Message>> ? (found = I) : 0), ...);
        return found;
    }
    (std::make_index_sequence<std::variant_size_v<Message>>{});
    // Types start at 1, so the first alternative, index 0, becomes Begin; Next refuses a type byte
    // of 0.
    return static_cast<Type>(index + 1);
}

}  // namespace

// What `out` already holds is kept, so several messages can be queued in one buffer. Room for the
// header is made first and the length filled in last, once the body's size is known.
void Encode(const Message& message, std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    out.resize(start + header_bytes);
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            // Reached by index, because the vector may move its storage as the body grows.
            out[start + 4] = static_cast<std::uint8_t>(TypeOf<T>());
            Writer w(out);
            Body(w, m);
        },
        message);
    // A Watermark takes 13 bytes, 4 + 1 + 8, and its length says 9.
    const auto length = static_cast<std::uint32_t>(out.size() - start - 4);
    for (int i = 0; i < 4; ++i)
        out[start + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
}

// Gives room to write straight into the buffer; Commit then counts what was written. The span
// holds only until the next call, which may move or reallocate the bytes.
std::span<std::uint8_t> MessageReader::Space(std::size_t bytes) {
    // What was taken is dropped before the buffer grows.
    if (start_ > 0 && (start_ == end_ || buffer_.size() - end_ < bytes)) {
        // The two ranges may overlap, hence memmove. With 100 bytes of buffer, 60 taken and data
        // up to 90, a call for 20 moves 30 bytes to the front and needs no growth.
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (buffer_.size() - end_ < bytes) buffer_.resize(end_ + bytes);
    return std::span(buffer_.data() + end_, bytes);
}

// At most what the last Space was asked for; fewer is fine, as after a short read.
void MessageReader::Commit(std::size_t bytes) {
    end_ += bytes;
}

void MessageReader::Add(std::span<const std::uint8_t> bytes) {
    std::span<std::uint8_t> space = Space(bytes.size());
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(space.data(), bytes.data(), bytes.size());
    Commit(bytes.size());
}

// Meant to be called until it returns nothing, as one arrival can complete several messages.
// Nothing means either that more bytes are needed or that the stream is damaged. Damage is final:
// with a bad length, the start of the next message cannot be found.
std::optional<Message> MessageReader::Next() {
    if (damaged_ || end_ - start_ < header_bytes) return std::nullopt;
    const std::uint8_t* p = buffer_.data() + start_;
    // The top byte is widened to unsigned before its shift, since 24 places could reach an int's
    // sign bit.
    const std::uint32_t length = static_cast<std::uint32_t>(p[0]) | p[1] << 8 | p[2] << 16 |
                                 static_cast<std::uint32_t>(p[3]) << 24;
    const auto type = static_cast<Type>(p[4]);
    // Judged on the header alone, so a bad length is caught at once and not waited for. Refusing 0
    // also keeps length - 1 below from wrapping.
    if (length < 1 || length > largest_message_bytes || p[4] < 1 ||
        p[4] > static_cast<std::uint8_t>(Type::Passed)) {
        damaged_ = true;
        return std::nullopt;
    }
    // Nothing is taken yet; a later call reads the same header again.
    if (end_ - start_ < 4 + static_cast<std::size_t>(length)) return std::nullopt;
    Reader r(std::span(p + header_bytes, length - 1));
    std::optional<Message> message = Decode(type, r);
    start_ += 4 + static_cast<std::size_t>(length);
    // Bytes left over after the last field count as damage too, as the two ends then disagree on
    // the format.
    if (!message || !r.Ok() || !r.AtEnd()) {
        damaged_ = true;
        return std::nullopt;
    }
    return message;
}

}  // namespace host::travel
