// Scripts written as text, in the order a recording writes them: what shapes the
// run, the files, then events and checks by the PC's clock, and the end last.
#include "common/host/script_text.h"

#include "common/host/run_hash.h"
#include "common/host/time_of_day.h"
#include "common/pc/clock.h"

namespace host {

std::string ScriptText(const Script& script) {
    std::string text;
    // Lines are appended piece by piece: GCC 12 warns falsely of "@" + std::string.
    auto line = [&text](std::initializer_list<std::string_view> pieces) {
        for (std::string_view piece : pieces) text += piece;
        text += '\n';
    };
    if (script.program) line({"program ", *script.program});
    if (script.recorded_by) line({"recorded-by ", *script.recorded_by});
    if (script.hash) line({"hash ", HashName(*script.hash)});
    const ScriptSettings& s = script.settings;
    if (s.time_of_day_cs) line({"set time ", TimeOfDayText(*s.time_of_day_cs)});
    if (s.disk_time) line({"set disk-speed ", *s.disk_time ? "period" : "instant"});
    if (s.heap) line({"set heap ", std::to_string(*s.heap)});
    if (s.dos_memory) line({"set dos-memory ", std::to_string(*s.dos_memory)});
    if (s.frames) line({"set frames ", std::to_string(*s.frames)});
    for (const FileCheck& f : script.files)
        line({"file ", f.name, " ", f.hash ? HashText(*f.hash) : "missing"});
    auto check = script.checks.begin();
    auto checks_until = [&](pc::Micros t) {
        for (; check != script.checks.end() && pc::PictureTimeUs(check->first) <= t; ++check)
            line({"@", std::to_string(check->first), " check ", HashText(check->second)});
    };
    for (const pc::InputEvent& e : script.events) {
        checks_until(e.time_us);
        line({ScriptLine(e)});
    }
    checks_until(~pc::Micros{0});
    if (const auto& end = script.end)
        line({"@", std::to_string(end->time_us), "us end refresh ", std::to_string(end->refreshes),
              " status ", std::to_string(end->status), " output ", HashText(end->output_hash),
              " picture ", HashText(end->picture_hash)});
    return text;
}

}  // namespace host
