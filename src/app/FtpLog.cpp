#include "app/FtpLog.h"

#include "base/Text.h"

namespace kestrel {

namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kGreen = 0x008000;
constexpr std::uint32_t kFuchsia = 0xFF00FF;
constexpr std::uint32_t kOlive = 0x808000;

// A PASS command is the word PASS alone or followed by a blank, in any letter case; a notice
// such as "Passive mode" is not one.
bool isPassCommand(std::string_view text) {
    if (text.size() < 4 || !sameText(text.substr(0, 4), "PASS")) return false;
    return text.size() == 4 || text[4] == ' ';
}

}  // namespace

std::uint32_t logKindColour(int kind, std::uint32_t previous) {
    switch (kind) {
        case 0:
            return kBlack;
        case 1:
        case 2:
        case 7:
            return kRed;
        case 3:
        case 8:
            return kBlue;
        case 4:
        case 9:
            return kGreen;
        case 5:
            return kFuchsia;
        case 6:
            return kOlive;
        default:
            return previous;
    }
}

std::string logLineText(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') line.push_back(c);
    if (isPassCommand(line)) return "PASS (hidden)";
    return line;
}

void FtpLog::writeLog(int kind, std::string_view text) {
    const std::string line = logLineText(text);
    if (line.empty()) return;
    if (observer_) observer_(kind, line);

    const auto& lines = memo_.lines();
    const std::uint32_t previous = lines.empty() ? kBlack : lines.back().colour;
    // The memo counts a line break per line; a line that would pass the limit is refused and
    // the log starts afresh with the next line.
    if (memo_.characterCount() + line.size() + 1 > textLimit_) {
        memo_.clear();
        return;
    }
    memo_.append(line, logKindColour(kind, previous));
}

}  // namespace kestrel
