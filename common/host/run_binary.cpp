// The packed form of a run. Numbers are LEB128 varints (signed ones zigzagged), hashes
// eight bytes little-endian, strings a length and their bytes:
//   magic, version, which settings are given, the settings (the checks' hash among
//   them, as its number in HashFunction), the files,
//   the events, the checks (each refresh as the step from the one before), the end,
//   and a checksum: the low 32 bits of the FNV-1a hash of every byte before it.
// An event is a kind byte, the time since the event before, and what its kind needs.
#include "common/host/run_binary.h"

#include <algorithm>

#include "common/host/run_hash.h"
#include "common/host/script_text.h"

namespace host {

namespace {

// Which of the optional parts a packed run holds.
constexpr std::uint64_t given_program = 1 << 0, given_recorded_by = 1 << 1, given_time = 1 << 2,
                        given_disk_speed = 1 << 3, disk_speed_period = 1 << 4, given_heap = 1 << 5,
                        given_dos_memory = 1 << 6, given_frames = 1 << 7, given_end = 1 << 8,
                        given_hash = 1 << 9, every_given = (1 << 10) - 1;

// The kind byte of an event: the kind in its low three bits, then what the kind needs.
constexpr std::uint8_t kind_key_down = 0, kind_key_up = 1, kind_mouse_move = 2, kind_mouse_to = 3,
                       kind_mouse_button = 4, kind_quit = 5;
constexpr std::uint8_t kind_bits = 0x07;
constexpr std::uint8_t time_goes_back = 0x08;  // the event is earlier than the one before
constexpr std::uint8_t key_extended = 0x10;
constexpr int button_shift = 4;
constexpr std::uint8_t button_bits = 0x30;
constexpr std::uint8_t button_pressed = 0x40;

constexpr std::size_t checksum_bytes = 4;

class Writer {
public:
    void Byte(std::uint8_t b) { bytes_.push_back(b); }
    void Number(std::uint64_t n) {
        for (; n >= 0x80; n >>= 7) Byte(static_cast<std::uint8_t>(n | 0x80));
        Byte(static_cast<std::uint8_t>(n));
    }
    void Signed(std::int64_t n) {
        Number((static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63));
    }
    void Hash(std::uint64_t h) {
        for (int i = 0; i < 8; ++i, h >>= 8) Byte(static_cast<std::uint8_t>(h));
    }
    void Text(const std::string& s) {
        Number(s.size());
        bytes_.insert(bytes_.end(), s.begin(), s.end());
    }
    std::vector<std::uint8_t> Finish() {
        RunHash h(HashFunction::fnv1a);
        h.Add(bytes_);
        const auto sum = static_cast<std::uint32_t>(h.Value());
        for (std::size_t i = 0; i < checksum_bytes; ++i)
            Byte(static_cast<std::uint8_t>(sum >> (8 * i)));
        return std::move(bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// Reads what a Writer wrote. A read past the end, or a number that is longer than it
// need be or does not fit, makes the reader fail; later reads give zeros.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool Ok() const { return ok_; }
    bool AtEnd() const { return at_ == bytes_.size(); }
    std::uint8_t Byte() {
        if (!ok_ || at_ == bytes_.size()) return Fail(), 0;
        return bytes_[at_++];
    }
    std::uint64_t Number() {
        std::uint64_t n = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = Byte();
            const std::uint64_t part = b & 0x7F;
            // The tenth byte holds only the top bit; a last byte of zero is a longer
            // form of a shorter number.
            if (shift == 63 && part > 1) return Fail(), 0;
            n |= part << shift;
            if ((b & 0x80) == 0) {
                if (b == 0 && shift > 0) return Fail(), 0;
                return n;
            }
        }
        return Fail(), 0;
    }
    std::int64_t Signed() {
        const std::uint64_t z = Number();
        return static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
    }
    std::uint64_t Hash() {
        std::uint64_t h = 0;
        for (int i = 0; i < 8; ++i) h |= std::uint64_t{Byte()} << (8 * i);
        return h;
    }
    std::string Text() {
        const std::uint64_t size = Number();
        if (!ok_ || size > bytes_.size() - at_) return Fail(), std::string();
        std::string s(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                      bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
        at_ += size;
        return s;
    }
    // A count of things that each take at least `least_bytes`: no more than the bytes
    // left can hold, so that a damaged count cannot ask for the memory.
    std::size_t Count(std::size_t least_bytes) {
        const std::uint64_t n = Number();
        if (!ok_ || n > (bytes_.size() - at_) / least_bytes) return Fail(), 0;
        return static_cast<std::size_t>(n);
    }
    void Fail() { ok_ = false; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

std::uint8_t KindByte(const pc::InputEvent& e) {
    switch (e.kind) {
        case pc::InputKind::KeyDown:
        case pc::InputKind::KeyUp:
            return static_cast<std::uint8_t>(
                (e.kind == pc::InputKind::KeyDown ? kind_key_down : kind_key_up) |
                (e.extended ? key_extended : 0));
        case pc::InputKind::MouseMove:
            return kind_mouse_move;
        case pc::InputKind::MouseTo:
            return kind_mouse_to;
        case pc::InputKind::MouseButton:
            return static_cast<std::uint8_t>(kind_mouse_button |
                                             static_cast<int>(e.button) << button_shift |
                                             (e.pressed ? button_pressed : 0));
        case pc::InputKind::Quit:
            return kind_quit;
    }
    return kind_quit;
}

// What is left of a pointer position once it is packed as a step: x and y wide
// enough that no step between two of them overflows.
struct Position {
    std::int64_t x = 0, y = 0;
};

void PackEvents(const std::vector<pc::InputEvent>& events, Writer& out) {
    out.Number(events.size());
    pc::Micros before = 0;
    Position pointer;
    for (const pc::InputEvent& e : events) {
        const bool back = e.time_us < before;
        out.Byte(static_cast<std::uint8_t>(KindByte(e) | (back ? time_goes_back : 0)));
        out.Number(back ? before - e.time_us : e.time_us - before);
        before = e.time_us;
        switch (e.kind) {
            case pc::InputKind::KeyDown:
            case pc::InputKind::KeyUp:
                out.Byte(e.scancode);
                break;
            case pc::InputKind::MouseMove:
                out.Signed(e.x);
                out.Signed(e.y);
                break;
            case pc::InputKind::MouseTo:
                out.Signed(e.x - pointer.x);
                out.Signed(e.y - pointer.y);
                pointer = {e.x, e.y};
                break;
            case pc::InputKind::MouseButton:
            case pc::InputKind::Quit:
                break;
        }
    }
}

// A coordinate back from its packed form; the reader fails where it does not fit.
std::int32_t Coordinate(std::int64_t value, Reader& in) {
    if (value < INT32_MIN || value > INT32_MAX) return in.Fail(), 0;
    return static_cast<std::int32_t>(value);
}

std::vector<pc::InputEvent> UnpackEvents(Reader& in) {
    // An event takes a kind byte and a time at least.
    const std::size_t count = in.Count(2);
    std::vector<pc::InputEvent> events;
    pc::Micros before = 0;
    Position pointer;
    for (std::size_t i = 0; i < count; ++i) {
        pc::InputEvent& e = events.emplace_back();
        const std::uint8_t kind = in.Byte();
        const std::uint64_t step = in.Number();
        if (kind & time_goes_back) {
            if (step > before) in.Fail();
            e.time_us = before - step;
        } else {
            if (step > ~pc::Micros{0} - before) in.Fail();
            e.time_us = before + step;
        }
        before = e.time_us;
        const std::uint8_t rest = kind & ~(kind_bits | time_goes_back);
        switch (kind & kind_bits) {
            case kind_key_down:
            case kind_key_up:
                if (rest & ~key_extended) in.Fail();
                e.kind = (kind & kind_bits) == kind_key_down ? pc::InputKind::KeyDown
                                                             : pc::InputKind::KeyUp;
                e.extended = (rest & key_extended) != 0;
                e.scancode = in.Byte();
                break;
            case kind_mouse_move:
                if (rest) in.Fail();
                e.kind = pc::InputKind::MouseMove;
                e.x = Coordinate(in.Signed(), in);
                e.y = Coordinate(in.Signed(), in);
                break;
            case kind_mouse_to: {
                if (rest) in.Fail();
                e.kind = pc::InputKind::MouseTo;
                // The steps of a damaged run may reach far: the sum is checked, not
                // the step.
                const std::int64_t dx = in.Signed(), dy = in.Signed();
                if (dx < INT32_MIN - pointer.x || dx > INT32_MAX - pointer.x ||
                    dy < INT32_MIN - pointer.y || dy > INT32_MAX - pointer.y)
                    in.Fail();
                e.x = Coordinate(in.Ok() ? pointer.x + dx : 0, in);
                e.y = Coordinate(in.Ok() ? pointer.y + dy : 0, in);
                pointer = {e.x, e.y};
                break;
            }
            case kind_mouse_button: {
                const int button = (rest & button_bits) >> button_shift;
                if ((rest & ~(button_bits | button_pressed)) || button > 2) in.Fail();
                e.kind = pc::InputKind::MouseButton;
                e.button = static_cast<pc::MouseButtonId>(button);
                e.pressed = (rest & button_pressed) != 0;
                break;
            }
            case kind_quit:
                if (rest) in.Fail();
                e.kind = pc::InputKind::Quit;
                break;
            default:
                in.Fail();
        }
        if (!in.Ok()) return {};
    }
    return events;
}

}  // namespace

std::vector<std::uint8_t> PackRun(const Script& script) {
    Writer out;
    for (std::uint8_t b : run_binary_magic) out.Byte(b);
    out.Number(run_binary_version);
    const ScriptSettings& s = script.settings;
    std::uint64_t given = 0;
    if (script.program) given |= given_program;
    if (script.recorded_by) given |= given_recorded_by;
    if (s.time_of_day_cs) given |= given_time;
    if (s.disk_time) given |= given_disk_speed | (*s.disk_time ? disk_speed_period : 0);
    if (s.heap) given |= given_heap;
    if (s.dos_memory) given |= given_dos_memory;
    if (s.frames) given |= given_frames;
    if (script.end) given |= given_end;
    if (script.hash) given |= given_hash;
    out.Number(given);
    if (script.program) out.Text(*script.program);
    if (script.recorded_by) out.Text(*script.recorded_by);
    if (script.hash) out.Number(static_cast<std::uint64_t>(*script.hash));
    if (s.time_of_day_cs) out.Number(*s.time_of_day_cs);
    if (s.heap) out.Number(*s.heap);
    if (s.dos_memory) out.Number(*s.dos_memory);
    if (s.frames) out.Number(*s.frames);
    out.Number(script.files.size());
    for (const FileCheck& f : script.files) {
        out.Text(f.name);
        out.Byte(f.hash ? 1 : 0);
        if (f.hash) out.Hash(*f.hash);
    }
    PackEvents(script.events, out);
    out.Number(script.checks.size());
    std::uint64_t refresh = 0;
    for (const auto& [at, hash] : script.checks) {
        out.Number(at - refresh);
        out.Hash(hash);
        refresh = at;
    }
    if (script.end) {
        const pc::Micros last = script.events.empty() ? 0 : script.events.back().time_us;
        out.Signed(static_cast<std::int64_t>(script.end->time_us - last));
        out.Number(script.end->refreshes);
        out.Number(static_cast<std::uint64_t>(script.end->status));
        out.Hash(script.end->output_hash);
        out.Hash(script.end->picture_hash);
    }
    return out.Finish();
}

bool LooksPacked(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= std::size(run_binary_magic) &&
           std::equal(std::begin(run_binary_magic), std::end(run_binary_magic), bytes.begin());
}

UnpackedRun UnpackRun(std::span<const std::uint8_t> bytes) {
    UnpackedRun result;
    if (!LooksPacked(bytes)) {
        result.error = "it is not a packed run";
        return result;
    }
    Reader version(bytes.subspan(std::size(run_binary_magic)));
    const std::uint64_t v = version.Number();
    if (!version.Ok()) {
        result.error = "it is cut short";
        return result;
    }
    if (v != run_binary_version) {
        result.other_version = v;
        result.error = "it is of format " + std::to_string(v) + ", and this mode13 reads format " +
                       std::to_string(run_binary_version);
        return result;
    }
    if (bytes.size() < std::size(run_binary_magic) + 1 + checksum_bytes) {
        result.error = "it is cut short";
        return result;
    }
    const auto body = bytes.first(bytes.size() - checksum_bytes);
    RunHash h(HashFunction::fnv1a);
    h.Add(body);
    const auto sum = static_cast<std::uint32_t>(h.Value());
    std::uint32_t stored = 0;
    for (std::size_t i = 0; i < checksum_bytes; ++i)
        stored |= std::uint32_t{bytes[body.size() + i]} << (8 * i);
    if (sum != stored) {
        result.error = "its checksum does not match";
        return result;
    }

    Reader in(body.subspan(std::size(run_binary_magic)));
    in.Number();
    Script script;
    const std::uint64_t given = in.Number();
    if (given & ~every_given) in.Fail();
    if ((given & disk_speed_period) && !(given & given_disk_speed)) in.Fail();
    if (given & given_program) script.program = in.Text();
    if (given & given_recorded_by) script.recorded_by = in.Text();
    if (given & given_hash) {
        const std::uint64_t hash = in.Number();
        if (hash > static_cast<std::uint64_t>(HashFunction::xxh64)) in.Fail();
        script.hash = static_cast<HashFunction>(hash);
    }
    ScriptSettings& s = script.settings;
    auto u32 = [&in]() {
        const std::uint64_t n = in.Number();
        if (n > UINT32_MAX) in.Fail();
        return static_cast<std::uint32_t>(n);
    };
    if (given & given_time) s.time_of_day_cs = u32();
    if (given & given_disk_speed) s.disk_time = (given & disk_speed_period) != 0;
    if (given & given_heap) s.heap = u32();
    if (given & given_dos_memory) s.dos_memory = u32();
    if (given & given_frames) s.frames = in.Number();
    // A file takes a name's length and whether it has a hash at least.
    const std::size_t files = in.Count(2);
    for (std::size_t i = 0; i < files && in.Ok(); ++i) {
        FileCheck& f = script.files.emplace_back();
        f.name = in.Text();
        const std::uint8_t hashed = in.Byte();
        if (hashed > 1) in.Fail();
        if (hashed == 1) f.hash = in.Hash();
    }
    if (in.Ok()) script.events = UnpackEvents(in);
    // A check takes a refresh and its hash.
    const std::size_t checks = in.Count(9);
    std::uint64_t refresh = 0;
    for (std::size_t i = 0; i < checks && in.Ok(); ++i) {
        const std::uint64_t step = in.Number();
        // Refreshes rise; only the first may be refresh 0.
        if ((i > 0 && step == 0) || step > UINT64_MAX - refresh) in.Fail();
        refresh += step;
        script.checks[refresh] = in.Hash();
    }
    if (given & given_end) {
        EndCheck end;
        const pc::Micros last = script.events.empty() ? 0 : script.events.back().time_us;
        end.time_us = last + static_cast<pc::Micros>(in.Signed());
        end.refreshes = in.Number();
        const std::uint64_t status = in.Number();
        if (status > 255) in.Fail();
        end.status = static_cast<int>(status);
        end.output_hash = in.Hash();
        end.picture_hash = in.Hash();
        script.end = end;
    }
    if (!in.Ok() || !in.AtEnd()) {
        result.error = "it does not hold a run";
        return result;
    }
    // What the text of a script could not say, a packed run may not say either.
    const Script again = ParseScript(ScriptText(script));
    if (!again.errors.empty() || again != script) {
        result.error = "it does not hold a run";
        return result;
    }
    result.script = std::move(script);
    return result;
}

}  // namespace host
