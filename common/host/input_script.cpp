// The input script parser. Every line is checked; the first error is reported
// with its line number, and a script with an error runs nothing.
#include "common/host/input_script.h"

#include <charconv>
#include <sstream>

#include "common/host/key_names.h"
#include "common/pc/clock.h"

namespace host {

namespace {

std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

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
    return ec == std::errc() && end == digits.data() + digits.size();
}

bool Time(const std::string& word, pc::Micros& out) {
    if (word.size() < 2 || word[0] != '@') return false;
    std::string t = word.substr(1);
    std::uint64_t n = 0;
    if (t.size() > 2 && t.ends_with("ms")) {
        if (!Number(t.substr(0, t.size() - 2), n) || n > 1'000'000'000'000ull) return false;
        out = n * 1000;
        return true;
    }
    if (!Number(t, n) || n > 1'000'000'000ull) return false;
    out = pc::RetraceStartUs(n);
    return true;
}

std::optional<pc::MouseButtonId> Button(const std::string& name) {
    if (name == "left") return pc::MouseButtonId::Left;
    if (name == "right") return pc::MouseButtonId::Right;
    if (name == "middle") return pc::MouseButtonId::Middle;
    return std::nullopt;
}

// The events of one line, or an error message.
std::string ParseLine(const std::vector<std::string>& w, std::vector<pc::InputEvent>& out) {
    pc::Micros t = 0;
    if (!Time(w[0], t)) return "'" + w[0] + "' is not a time (@REFRESH or @MSms)";
    if (w.size() < 2) return "an event must follow the time";
    pc::InputEvent e;
    e.time_us = t;
    const std::string& what = w[1];
    if (what == "quit") {
        if (w.size() != 2) return "quit takes nothing after it";
        e.kind = pc::InputKind::Quit;
        out.push_back(e);
        return {};
    }
    if (what == "mouse") {
        if (w.size() < 3) return "mouse needs down, up, to or move";
        if (w[2] == "down" || w[2] == "up") {
            if (w.size() != 4) return "mouse " + w[2] + " needs one button: left, right or middle";
            auto b = Button(w[3]);
            if (!b) return "'" + w[3] + "' is not a mouse button (left, right, middle)";
            e.kind = pc::InputKind::MouseButton;
            e.button = *b;
            e.pressed = w[2] == "down";
            out.push_back(e);
            return {};
        }
        if (w[2] == "to" || w[2] == "move") {
            if (w.size() != 5 || !Number(w[3], e.x) || !Number(w[4], e.y))
                return "mouse " + w[2] + " needs two whole numbers";
            if (w[2] == "to" && (e.x < 0 || e.y < 0))
                return "mouse to needs a position of 0 or more";
            e.kind = w[2] == "to" ? pc::InputKind::MouseTo : pc::InputKind::MouseMove;
            out.push_back(e);
            return {};
        }
        return "'" + w[2] + "' is not a mouse event (down, up, to, move)";
    }
    if (what == "key") {
        if (w.size() != 4 || (w[2] != "tap" && w[2] != "down" && w[2] != "up"))
            return "key needs tap, down or up and one key";
        std::optional<KeyCode> key;
        unsigned raw = 0;
        if (std::isdigit(static_cast<unsigned char>(w[3][0]))) {
            if (w[3].size() > 1 && Number(w[3], raw)) {
                if (raw == 0 || raw > 0x7F) return "a raw make code is 1 to 0x7F";
                key = KeyCode{static_cast<std::uint8_t>(raw), false};
            } else {
                key = KeyByName(w[3]);
            }
        } else {
            key = KeyByName(w[3]);
        }
        if (!key) return "'" + w[3] + "' is not a key name";
        e.scancode = key->make;
        e.extended = key->extended;
        e.kind = w[2] == "up" ? pc::InputKind::KeyUp : pc::InputKind::KeyDown;
        out.push_back(e);
        if (w[2] == "tap") {
            e.kind = pc::InputKind::KeyUp;
            e.time_us += pc::refresh_period_us;
            out.push_back(e);
        }
        return {};
    }
    return "'" + what + "' is not an event (mouse, key, quit)";
}

}  // namespace

Script ParseScript(std::string_view text) {
    Script script;
    int number = 0;
    while (!text.empty()) {
        ++number;
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        auto words = Words(line);
        if (words.empty()) continue;
        std::string message = ParseLine(words, script.events);
        if (!message.empty()) script.errors.push_back({number, message});
    }
    return script;
}

}  // namespace host
