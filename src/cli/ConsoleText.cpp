/*
 * Text is copied byte by byte. CR, LF, TAB and ESC get named escapes, the other control bytes
 * become \xHH, and every other byte, UTF-8 sequences included, passes through unchanged.
 */
#include "cli/ConsoleText.h"

namespace kestrel::cli {
namespace {

// Writes the high nibble, then the low one, so 0x1F becomes \x1F.
void appendHex(std::string& out, unsigned char c) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 0x0F];
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\r':
                out += "\\r";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case 0x1B:
                out += "\\e";
                continue;
            default:
                break;
        }
        // C0 controls and DEL are escaped in hex; for example, BEL (0x07) becomes \x07.
        if (c < 0x20 || c == 0x7F) {
            appendHex(out, c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // A C1 control in UTF-8 is escaped as both bytes, for example C2 9B becomes \xC2\x9B.
            // A C2 with no following byte in 80..9F is copied as is.
            appendHex(out, c);
            // The pre-increment consumes the second byte so the loop does not visit it again.
            appendHex(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace kestrel::cli
