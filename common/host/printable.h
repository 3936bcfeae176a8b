// Text from outside the program (a command line, a script, a recording, a file or
// folder name) as the host prints it: on a terminal, in a window's title and over the
// picture. Control characters, the C1 controls and bytes that are not UTF-8 are shown
// as \xNN, so that no such text can move the cursor, set a title or change colours;
// printable UTF-8 stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace host {

// `text` with what a terminal would act on shown as \xNN.
std::string Printable(std::string_view text);

// A word or value quoted back in a refusal: 'value', printable, and cut after 48 bytes
// so that the refusal stays one short line.
std::string Quoted(std::string_view value);

}  // namespace host
