// What --input names, read into a script: a file of script text (a recording
// included), a run link given as the argument itself, a file that holds one, or a
// packed run (as the page hands a link it has unpacked to the program).
#pragma once

#include <optional>
#include <string>

#include "common/host/input_script.h"
#include "common/host/run_link.h"

namespace host {

struct RunInput {
    Script script;
    // One line that says why there is no script (naming the file, and the line of a
    // script), or nothing.
    std::optional<std::string> error;
};

// `links` is null where the platform's links do not come through the core (the page,
// which unpacks its links itself): a link is then refused. A link or packed run of
// another program than `program` (unless empty) is refused too.
RunInput ReadRunInput(const std::string& input, const std::string& program, const RunLinks* links);

// Whether a recording written to `path` is a link: a name that ends in ".link".
bool IsLinkPath(const std::string& path);

// The file a recording to `path` holds: the script's text, or for a ".link" path its
// link to `site` (empty: the default) in one line; nothing when the link cannot be
// made, with `error` saying why.
std::optional<std::string> RunFileText(const std::string& path, const std::string& text,
                                       const std::string& site, const RunLinks* links,
                                       std::string& error);

// Packs the run in the file `input` (a script, a recording or a packed run) into the
// file `packed_path`, as the page makes its links: an error message when it cannot.
std::optional<std::string> PackRunFile(const std::string& input, const std::string& packed_path);

}  // namespace host
