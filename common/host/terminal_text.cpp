// Standard output laid out in 80 columns.
#include "common/host/terminal_text.h"

#include "common/pc/vga.h"

namespace host {

// column_ outlives the call, so a line may come in pieces and still break at the right place.
std::string TerminalText::LayOut(std::string_view bytes) {
    std::string laid_out;
    for (char c : bytes) {
        laid_out += c;
        if (c == '\r' || c == '\n') {
            column_ = 0;
        } else if (c == '\b') {
            if (column_ > 0) --column_;
        } else if (c != '\a' && ++column_ == pc::text_columns) {
            // Added right after the character that fills the line, so column_ stays below
            // text_columns.
            laid_out += "\r\n";
            column_ = 0;
        }
    }
    return laid_out;
}

}  // namespace host
