// The input script parser. Every line is checked; the first error is reported with
// its line number, and a script with an error runs nothing.
#include "common/host/input_script.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "common/host/key_table.h"
#include "common/host/printable.h"
#include "common/host/run_hash.h"
#include "common/host/time_of_day.h"
#include "common/pc/clock.h"

namespace host {

namespace {

// Split at the white space that a stream's >> skips; a recording has thousands of lines.
std::vector<std::string> Words(std::string_view line) {
    // The carriage return is in the set, so a script with CRLF line ends leaves no stray character
    // on the last word of a line.
    constexpr std::string_view space = " \t\n\v\f\r";
    std::vector<std::string> words;
    for (auto start = line.find_first_not_of(space); start != std::string_view::npos;) {
        // The last word has no space after it, so the search gives npos. Clamped to the line's
        // size, it still yields the word's length, and the next search from there finds nothing
        // and ends the loop.
        const auto end = std::min(line.find_first_of(space, start), line.size());
        words.emplace_back(line.substr(start, end - start));
        start = line.find_first_not_of(space, end);
    }
    return words;
}

// Reads the whole of `text` as one decimal or 0x number; an unsigned T refuses a minus sign. On
// false, `out` may already have changed: "12x" stores 12 and then fails because the x is left
// over. Callers must not use it then.
template <typename T>
bool Number(const std::string& text, T& out) {
    int base = 10;
    std::string_view digits = text;
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty()) return false;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out, base);
    // A value too large for T sets ec, so it is refused and not wrapped.
    return ec == std::errc() && end == digits.data() + digits.size();
}

// The last refresh and the last microsecond a script may name: about 2000 years.
constexpr std::uint64_t last_refresh = 1'000'000'000ull;
constexpr std::uint64_t last_ms = 1'000'000'000'000ull;
constexpr std::uint64_t last_us = 2 * last_ms * 1000;

// Turns "@850ms" into 850000 microseconds. The suffixes are tried first, and what has neither must
// be a bare refresh number. `in_refreshes` tells the caller which form it was, because a check is
// accepted at a refresh only. `out` is written only on success.
bool Time(const std::string& word, pc::Micros& out, bool& in_refreshes) {
    if (word.size() < 2 || word[0] != '@') return false;
    std::string t = word.substr(1);
    std::uint64_t n = 0;
    in_refreshes = false;
    if (t.size() > 2 && t.ends_with("us")) {
        if (!Number(t.substr(0, t.size() - 2), n) || n > last_us) return false;
        out = n;
        return true;
    }
    if (t.size() > 2 && t.ends_with("ms")) {
        if (!Number(t.substr(0, t.size() - 2), n) || n > last_ms) return false;
        // The limit is tested before the multiplication: at most 10^12 * 1000 = 10^15, which fits
        // easily in 64 bits.
        out = n * 1000;
        return true;
    }
    if (!Number(t, n) || n > last_refresh) return false;
    in_refreshes = true;
    out = pc::RetraceStartUs(n);
    return true;
}

// The names are matched exactly, in lower case. They are the words ButtonName writes, so a button
// in a line from ScriptLine reads back as the same one.
std::optional<pc::MouseButtonId> Button(const std::string& name) {
    if (name == "left") return pc::MouseButtonId::Left;
    if (name == "right") return pc::MouseButtonId::Right;
    if (name == "middle") return pc::MouseButtonId::Middle;
    return std::nullopt;
}

const char* ButtonName(pc::MouseButtonId b) {
    switch (b) {
        case pc::MouseButtonId::Left:
            return "left";
        case pc::MouseButtonId::Right:
            return "right";
        case pc::MouseButtonId::Middle:
            return "middle";
    }
    return "left";
}

// Parses what follows the time and returns an empty string, or the message for the error. The
// caller has made sure that w[1] exists. Events are added only once the whole line has passed, so
// a refused line leaves none behind.
std::string ParseEvent(const std::vector<std::string>& w, pc::Micros t, Script& script) {
    pc::InputEvent e;
    e.time_us = t;
    const std::string& what = w[1];
    if (what == "quit") {
        if (w.size() != 2) return "quit takes nothing after it";
        e.kind = pc::InputKind::Quit;
        script.events.push_back(e);
        return {};
    }
    if (what == "mouse") {
        if (w.size() < 3) return "mouse needs down, up, to or move";
        if (w[2] == "down" || w[2] == "up") {
            if (w.size() != 4) return "mouse " + w[2] + " needs one button: left, right or middle";
            auto b = Button(w[3]);
            if (!b) return Quoted(w[3]) + " is not a mouse button (left, right, middle)";
            e.kind = pc::InputKind::MouseButton;
            e.button = *b;
            e.pressed = w[2] == "down";
            script.events.push_back(e);
            return {};
        }
        if (w[2] == "to" || w[2] == "move") {
            // The numbers go straight into `e`, which is a local and is dropped if either of them
            // fails.
            if (w.size() != 5 || !Number(w[3], e.x) || !Number(w[4], e.y))
                return "mouse " + w[2] + " needs two whole numbers";
            // Only a position must not be negative; a movement may be, as in "mouse move -3 5".
            if (w[2] == "to" && (e.x < 0 || e.y < 0))
                return "mouse to needs a position of 0 or more";
            e.kind = w[2] == "to" ? pc::InputKind::MouseTo : pc::InputKind::MouseMove;
            script.events.push_back(e);
            return {};
        }
        return Quoted(w[2]) + " is not a mouse event (down, up, to, move)";
    }
    if (what == "key") {
        if (w.size() != 4 || (w[2] != "tap" && w[2] != "down" && w[2] != "up"))
            return "key needs tap, down or up and one key";
        std::optional<KeyCode> key;
        unsigned raw = 0;
        // One digit alone is the key with that digit on it, so "5" goes to KeyByName. Two or more
        // characters starting with a digit are meant as a make code, which also decides the error
        // message below.
        const bool number = std::isdigit(static_cast<unsigned char>(w[3][0])) && w[3].size() > 1;
        // Decimal codes are handled here: "28" is 0x1C, Enter. Hexadecimal ones are left to
        // KeyByName, which also knows the 0xE0 prefix.
        if (number && !w[3].starts_with("0x") && !w[3].starts_with("0X") && Number(w[3], raw)) {
            if (raw == 0 || raw > 0x7F) return "a raw make code is 1 to 0x7F";
            key = KeyCode{static_cast<std::uint8_t>(raw), false};
        } else {
            key = KeyByName(w[3]);
            if (!key && number) return "a raw make code is 1 to 0x7F, or 0xE001 to 0xE07F";
        }
        if (!key) return Quoted(w[3]) + " is not a key name";
        e.scancode = key->make;
        e.extended = key->extended;
        e.kind = w[2] == "up" ? pc::InputKind::KeyUp : pc::InputKind::KeyDown;
        script.events.push_back(e);
        // A tap becomes two events, the release one refresh period after the press. The release is
        // stored at once, so a following line with an earlier time comes after it: the events are
        // in file order, not sorted by time.
        if (w[2] == "tap") {
            e.kind = pc::InputKind::KeyUp;
            e.time_us += pc::refresh_period_us;
            script.events.push_back(e);
        }
        return {};
    }
    return Quoted(what) + " is not an event (mouse, key, quit, check, end)";
}

// "end refresh N status S output HASH picture HASH"
std::string ParseEnd(const std::vector<std::string>& w, pc::Micros t, Script& script) {
    // Filled in apart from the script and stored last, so that a faulty line leaves script.end as
    // it was.
    EndCheck end;
    end.time_us = t;
    // Read as unsigned so that a minus sign is refused; with the limit of 255 the status is one
    // byte.
    unsigned status = 0;
    if (w.size() != 10 || w[2] != "refresh" || w[4] != "status" || w[6] != "output" ||
        w[8] != "picture")
        return "end needs: refresh N status S output HASH picture HASH";
    const auto output = ParseHash(w[7]), picture = ParseHash(w[9]);
    if (!Number(w[3], end.refreshes) || !Number(w[5], status) || status > 255 || !output ||
        !picture)
        return "end needs: refresh N status S output HASH picture HASH";
    end.status = static_cast<int>(status);
    end.output_hash = *output;
    end.picture_hash = *picture;
    // A second end is an error and the first one stays.
    if (script.end) return "a script has one end";
    script.end = end;
    return {};
}

std::string ParseTimedLine(const std::vector<std::string>& w, Script& script) {
    pc::Micros t = 0;
    bool in_refreshes = false;
    if (!Time(w[0], t, in_refreshes))
        return Quoted(w[0]) + " is not a time (@REFRESH, @MSms or @USus)";
    if (w.size() < 2) return "an event must follow the time";
    if (w[1] == "check") {
        if (!in_refreshes) return "a check is at a refresh (@REFRESH)";
        // The word count is tested before w[2] is read; a wrong count and a bad hash give the same
        // message.
        const auto hash = w.size() == 3 ? ParseHash(w[2]) : std::nullopt;
        if (!hash) return "check needs the picture's hash, 16 hexadecimal digits";
        // Time has already turned the refresh number into microseconds, and the division turns it
        // back into the number that is the map's key. A later check of the same refresh replaces
        // the earlier one.
        script.checks[t / pc::refresh_period_us] = *hash;
        return {};
    }
    if (w[1] == "end") return ParseEnd(w, t, script);
    return ParseEvent(w, t, script);
}

// Reads w[2], which the caller has made sure exists, as a T within the limits. A value T cannot
// hold fails in Number, so a heap of 0x100000000 is an error and not 0. `out` changes only on
// success, and a repeated setting takes the last value.
template <typename T>
std::string Setting(const std::vector<std::string>& w, std::optional<T>& out, T least, T most) {
    T value{};
    if (!Number(w[2], value) || value < least || value > most)
        return "set " + w[1] + " needs a whole number from " + std::to_string(least) + " to " +
               std::to_string(most);
    out = value;
    return {};
}

std::string ParseUntimedLine(const std::vector<std::string>& w, Script& script) {
    const std::string& what = w[0];
    if (what == "program" || what == "recorded-by") {
        if (w.size() < 2) return what + " needs a name";
        // The name may have several words. They are joined again with one space each, so longer
        // runs of white space in it are not kept.
        std::string rest = w[1];
        for (std::size_t i = 2; i < w.size(); ++i) rest += " " + w[i];
        (what == "program" ? script.program : script.recorded_by) = rest;
        return {};
    }
    if (what == "hash") {
        // Nothing uses the function during parsing, so this line may come before or after the
        // checks and files.
        const auto function = w.size() == 2 ? HashNamed(w[1]) : std::nullopt;
        if (!function) return "hash needs fnv1a or xxh64, the hashes this mode13 checks";
        if (script.hash) return "a script has one hash";
        script.hash = function;
        return {};
    }
    if (what == "file") {
        if (w.size() != 3) return "file needs a name and its hash (or missing)";
        FileCheck f{w[1], std::nullopt};
        if (w[2] != "missing") {
            // An empty hash means that the file was missing, so a hash that cannot be read must be
            // refused here or it would pass for that.
            f.hash = ParseHash(w[2]);
            if (!f.hash) return "file needs a name and its hash (or missing)";
        }
        script.files.push_back(f);
        return {};
    }
    if (what == "set") {
        if (w.size() != 3) return "set needs a setting and one value";
        ScriptSettings& s = script.settings;
        if (w[1] == "time") {
            s.time_of_day_cs = ParseTimeOfDay(w[2]);
            return s.time_of_day_cs ? "" : "set time needs a time of day HH:MM:SS[.cc]";
        }
        if (w[1] == "disk-speed") {
            if (w[2] != "period" && w[2] != "instant") return "set disk-speed: period or instant";
            s.disk_time = w[2] == "period";
            return {};
        }
        if (w[1] == "heap") return Setting<std::uint32_t>(w, s.heap, 0, 0xFFFFFFFFu);
        // 655360 is 640 * 1024, the PC's conventional memory.
        if (w[1] == "dos-memory") return Setting<std::uint32_t>(w, s.dos_memory, 0, 655360u);
        // Zero frames is refused, while heap and dos-memory may be 0.
        if (w[1] == "frames") return Setting<std::uint64_t>(w, s.frames, 1, 0xFFFFFFFFFFFFFFFFull);
        return Quoted(w[1]) + " is not a setting (time, disk-speed, heap, dos-memory, frames)";
    }
    return Quoted(what) + " is not a time (@REFRESH, @MSms or @USus)";
}

}  // namespace

// Parsing goes on after an error, so `errors` gets an entry for each bad line, in file order, and
// the good lines still fill the script. A caller must look at `errors` before it runs anything.
Script ParseScript(std::string_view text) {
    Script script;
    // Room for every event at once, so that a long script's events are never copied
    // as they grow: each timed line has its '@', and a tap, the one line that makes two
    // events, takes at least 13 bytes with its newline ("@1 key tap A"), any other
    // event's line at least 8 ("@1 quit"). Room that is not used is never touched.
    const auto at_signs = static_cast<std::size_t>(std::count(text.begin(), text.end(), '@'));
    // Both figures are upper bounds and the smaller one is taken. The second keeps a text of
    // nothing but '@' from reserving too much: 1300 of them would ask for 2600 events by the
    // first, but 202 by the second.
    script.events.reserve(std::min(2 * at_signs, 2 * (text.size() / 13 + 1)));
    int number = 0;
    while (!text.empty()) {
        // Counted before blank and comment lines are skipped, so that the number is the one an
        // editor shows.
        ++number;
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still parsed, and a newline at the very end starts no
        // further line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // A '#' starts a comment anywhere in the line, even within a program's or a file's name.
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        auto words = Words(line);
        if (words.empty()) continue;
        std::string message = words[0].starts_with("@") ? ParseTimedLine(words, script)
                                                        : ParseUntimedLine(words, script);
        if (!message.empty()) script.errors.push_back({number, message});
    }
    return script;
}

// Writes a line that ParseScript reads back as the same event. Enter pressed at 1234567 gives
// "@1234567us key down Enter". A tap is two events by now, so it comes out as a down line and an
// up line.
std::string ScriptLine(const pc::InputEvent& e) {
    // Appended piece by piece: GCC 12 warns falsely of "@" + std::string at -O3.
    std::string line = "@";
    line += std::to_string(e.time_us);
    line += "us ";
    switch (e.kind) {
        case pc::InputKind::KeyDown:
        case pc::InputKind::KeyUp:
            return line + (e.kind == pc::InputKind::KeyDown ? "key down " : "key up ") +
                   KeyName({e.scancode, e.extended});
        case pc::InputKind::MouseMove:
            return line + "mouse move " + std::to_string(e.x) + " " + std::to_string(e.y);
        case pc::InputKind::MouseTo:
            return line + "mouse to " + std::to_string(e.x) + " " + std::to_string(e.y);
        case pc::InputKind::MouseButton:
            return line + (e.pressed ? "mouse down " : "mouse up ") + ButtonName(e.button);
        case pc::InputKind::Quit:
            return line + "quit";
    }
    return line;
}

}  // namespace host
