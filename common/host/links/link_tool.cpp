// mode13 link: a recorded run as a link that opens it on the page, and a link back as
// the recording's text.
//   mode13-link [--site URL] FILE        the link of the run in FILE
//   mode13-link --replay LINK|FILE       the recording that a link holds
#include <cstdio>
#include <string>
#include <string_view>

#include "common/host/links/zlib_deflate.h"
#include "common/host/printable.h"
#include "common/host/run_input.h"
#include "common/host/script_text.h"

namespace {

std::string Usage() {
    return "usage: mode13 link [--site URL] FILE     the link of the recorded run in FILE\n"
           "       mode13 link --replay LINK|FILE    the recording that a run link holds\n"
           "\n"
           "A link holds the whole run, compressed, in the part of its address after the #,\n"
           "which no server receives. URL is the address of the page (by default\n" +
           std::string(host::default_link_site) +
           ", where ./mode13 web serves it). mode13 PROGRAM --input\n"
           "LINK replays the run.\n";
}

// A refusal names a file or words from it: what came from outside is made printable.
int Refuse(const std::string& line) {
    std::fprintf(stderr, "mode13 link: %s\n", host::Printable(line).c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string site(host::default_link_site), input;
    bool replay = false, site_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage().c_str(), stdout);
            return 0;
        }
        if (arg == "--replay") {
            replay = true;
        } else if (arg == "--site") {
            if (i + 1 == argc) return Refuse("--site needs an address");
            site = argv[++i];
            site_given = true;
            if (auto error = host::CheckLinkSite(site)) return Refuse("--site needs " + *error);
        } else if (arg.starts_with("--") || !input.empty()) {
            std::fputs(Usage().c_str(), stderr);
            return 2;
        } else {
            input = std::string(arg);
        }
    }
    if (input.empty() || (replay && site_given)) {
        std::fputs(Usage().c_str(), stderr);
        return 2;
    }
    const host::RunInput run = host::ReadRunInput(input, "", &host::ZlibLinks());
    if (run.error) return Refuse(*run.error);
    if (replay) {
        std::fputs(host::ScriptText(run.script).c_str(), stdout);
        return 0;
    }
    const auto link = host::MakeLink(site, run.script, host::ZlibDeflate());
    if (!link)
        return Refuse(input + " names no program (a line \"program NAME\"), which a link needs");
    std::printf("%s\n", link->c_str());
    return 0;
}
