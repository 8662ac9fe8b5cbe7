// Text that came from file names, listings or server replies, made safe for one line of the
// console: a name must not be able to end a line, move the cursor or forge output lines.
#pragma once

#include <string>
#include <string_view>

namespace kestrel::cli {

// Control characters shown escaped: CR as \r, LF as \n, TAB as \t, ESC as \e, the other C0
// controls, DEL and the C1 controls (in UTF-8, C2 80 to C2 9F) as \xHH per byte. Everything
// else, UTF-8 included, stays as it is.
std::string printable(std::string_view text);

}  // namespace kestrel::cli
