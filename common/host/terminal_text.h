// The program's standard output on a terminal, laid out as the DOS screen's 80 columns
// laid it out: a line that reaches the last column goes on on the next line. Carriage
// return, line feed and backspace move the column as on the screen; the bell does not.
#pragma once

#include <string>
#include <string_view>

namespace host {

class TerminalText {
public:
    // The bytes as the terminal is to get them.
    std::string LayOut(std::string_view bytes);

private:
    int column_ = 0;
};

}  // namespace host
