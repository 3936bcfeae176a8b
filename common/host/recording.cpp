// Recorded runs as scripts. Events and checks are written in the order of the PC's
// clock; a check at refresh k is of the picture taken 1.18 ms after its retrace.
#include "common/host/recording.h"

#include <algorithm>

#include "common/host/options.h"
#include "common/host/run_hash.h"
#include "common/host/time_of_day.h"
#include "common/pc/clock.h"

namespace host {

void RunRecord::FileRead(std::string_view name, std::optional<std::uint64_t> hash) {
    // A later read of the same name is ignored even if its hash differs, and a file first found
    // missing stays recorded as missing.
    for (const FileCheck& f : files_)
        if (f.name == name) return;
    files_.push_back({std::string(name), hash});
}

std::string RunRecord::Text(const EndCheck& end, bool quit) const {
    std::string text;
    Write(end, quit, [&text](std::string_view line) { text += line; });
    return text;
}

// The head goes to `out` as one piece of several lines, then each event, check and end line by
// itself. The view is good only during the call, since `line` is used again for the next one: a
// caller that keeps the text must copy it, as Text does by appending.
void RunRecord::Write(const EndCheck& end, bool quit,
                      const std::function<void(std::string_view)>& out) const {
    std::string text = "# A run of " + settings_.program + ", recorded by mode13 " +
                       std::string(Version()) + ".\n# Replay it with: " + settings_.program +
                       " --input FILE (in a window or --headless).\n";
    text += "program " + settings_.program + "\n";
    text += "recorded-by mode13 " + std::string(Version()) + "\n";
    text += "hash " + std::string(HashName(recording_hash)) + "\n";
    text += "set time " + TimeOfDayText(settings_.time_of_day_cs) + "\n";
    text += std::string("set disk-speed ") + (settings_.disk_time ? "period" : "instant") + "\n";
    text += "set heap " + std::to_string(settings_.heap) + "\n";
    text += "set dos-memory " + std::to_string(settings_.dos_memory) + "\n";
    if (settings_.frames) text += "set frames " + std::to_string(*settings_.frames) + "\n";
    // The word "missing" stands in the hash's place, so a replay can tell a file that was absent
    // from one that was not read.
    for (const FileCheck& f : files_)
        text += "file " + f.name + " " + (f.hash ? HashText(*f.hash) : "missing") + "\n";
    out(text);
    // Lines are appended piece by piece: GCC 12 warns falsely of "@" + std::string.
    std::string line;
    auto check = [&](std::uint64_t refresh, std::uint64_t hash) {
        line = '@';
        line += std::to_string(refresh);
        line += " check ";
        line += HashText(hash);
        line += '\n';
        out(line);
    };
    std::size_t c = 0;
    for (const pc::InputEvent& e : events_) {
        // This merges two lists that must each be in time order, since `c` never goes back. With
        // pictures at 10000 and 24268 us and an event at 20000 us, the first check comes before
        // the event and the second waits. At equal times the check goes first.
        for (; c < checks_.size() && pc::PictureTimeUs(checks_[c].first) <= e.time_us; ++c)
            check(checks_[c].first, checks_[c].second);
        line = ScriptLine(e);
        line += '\n';
        out(line);
    }
    // These are the checks later than the last event, or all of them when there was no input.
    for (; c < checks_.size(); ++c) check(checks_[c].first, checks_[c].second);
    if (quit) {
        pc::InputEvent e;
        e.kind = pc::InputKind::Quit;
        e.time_us = end.time_us;
        line = ScriptLine(e);
        line += '\n';
        out(line);
    }
    // The end line has its time in microseconds, unlike the checks, whose number after the @ is a
    // refresh: "@1000000us end refresh 70 status 0", then the two hashes.
    line = '@';
    line += std::to_string(end.time_us);
    line += "us end refresh ";
    line += std::to_string(end.refreshes);
    line += " status ";
    line += std::to_string(end.status);
    line += " output ";
    line += HashText(end.output_hash);
    line += " picture ";
    line += HashText(end.picture_hash);
    line += '\n';
    out(line);
}

}  // namespace host
