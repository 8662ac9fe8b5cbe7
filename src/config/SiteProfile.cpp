/*
 * Converts a site profile to and from its bar-separated site line and derives the values stored
 * alongside it. buildSiteLine and splitSiteLine are the two directions of that format.
 * formatSiteTime and parseSiteTime handle its time fields. siteFieldProblem checks in advance that
 * buildSiteLine's output will survive enciphering and splitting.
 */
#include "config/SiteProfile.h"

#include <cstdio>
#include <utility>

#include "base/Text.h"
#include "config/cipher.h"
#include "config/crc32.h"

namespace kestrel {

namespace {

const char* boolText(bool b) {
    return b ? "TRUE" : "FALSE";
}

bool twoDigits(std::string_view text, std::size_t pos, int& out) {
    // Checks the length before indexing, so short text fails instead of reading past the end.
    if (pos + 2 > text.size()) return false;
    const char a = text[pos], b = text[pos + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    out = (a - '0') * 10 + (b - '0');
    return true;
}

}  // namespace

std::string computeSiteId(const TFTPprofile& p) {
    return computeSiteId(p, p.remoteDir);
}

std::string computeSiteId(const TFTPprofile& p, const std::string& remoteDir) {
    // Password, port and flags are not hashed, so changing them keeps the same identity.
    return crc32Hex(p.server + p.user + p.localDir + remoteDir);
}

std::string formatRemoteDir(const std::string& text, bool keepAsTyped, bool tilde) {
    if (keepAsTyped) return text;
    std::size_t start = 0;
    while (start < text.size() && text[start] == '~') ++start;
    while (start < text.size() && text[start] == '/') ++start;
    std::string out = "/" + text.substr(start);
    // Keeps the lone "/" that results from "" or "//".
    if (out != "/")
        while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (tilde) out = "~" + out;
    return out;
}

std::string formatSiteTime(TDateTime t) {
    if (t == 0) return "";
    const DateParts d = decodeDateTime(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", d.month, d.day, d.year % 100,
                  d.hour, d.minute, d.second);
    return buf;
}

TDateTime parseSiteTime(std::string_view text) {
    int month, day, yy, hour, minute, second;
    // Only the digit pairs at offsets 0, 3, 6, 9, 12 and 15 are read; the separator characters
    // between them are never checked.
    if (!twoDigits(text, 0, month) || !twoDigits(text, 3, day) || !twoDigits(text, 6, yy) ||
        !twoDigits(text, 9, hour) || !twoDigits(text, 12, minute) || !twoDigits(text, 15, second))
        return 0;
    const int year = yy < 81 ? 2000 + yy : 1900 + yy;
    TDateTime date = 0, time = 0;
    // An impossible month, day or hour makes the whole time read as 0, the same as an empty field.
    if (!tryEncodeDate(year, month, day, date) || !tryEncodeTime(hour, minute, second, 0, time))
        return 0;
    return date + time;
}

std::string buildSiteLine(const TFTPprofile& p) {
    const std::string fields[kSiteLineFields] = {
        p.server,
        p.user,
        p.password,
        p.localDir,
        p.remoteDir,
        boolText(p.download),
        std::to_string(p.port),
        boolText(p.active),
        p.nickname,
        boolText(p.passive),
        formatSiteTime(p.checkPCTime),
        formatSiteTime(p.checkServerTime),
        p.afterLogin,
    };
    std::string line;
    // Every field, the last included, is followed by a bar, so a full line holds exactly thirteen.
    for (const auto& f : fields) line += f + "|";
    return line;
}

SiteLineFields splitSiteLine(std::string_view line) {
    SiteLineFields fields;
    for (auto& f : fields) {
        const std::size_t bar = line.find('|');
        // Text after the last bar is not read; when there are fewer than thirteen bars, the fields
        // left over stay empty.
        if (bar == std::string_view::npos) break;
        f = std::string(line.substr(0, bar));
        line.remove_prefix(bar + 1);
    }
    return fields;
}

std::string siteFieldProblem(const TFTPprofile& p) {
    const std::pair<const std::string*, const char*> named[] = {
        {&p.nickname, "nickname"},
        {&p.server, "FTP server"},
        {&p.user, "user name"},
        {&p.password, "password"},
        {&p.localDir, "local directory"},
        {&p.remoteDir, "remote directory"},
        {&p.afterLogin, "after login command"},
    };
    // Only the text fields are checked; port, flags and times are written by buildSiteLine itself.
    for (const auto& [value, name] : named)
        if (value->find('|') != std::string::npos)
            return std::string("The ") + name + " of a site cannot contain the character \"|\".";

    // Measure with the longest form of the other fields, so that later toggles and clock
    // checks can never push a stored site past the cipher's buffer.
    TFTPprofile longest = p;
    // "FALSE" is longer than "TRUE", and any nonzero time formats to the full seventeen
    // characters, whereas 0 gives an empty field.
    longest.download = longest.active = longest.passive = false;
    longest.checkPCTime = longest.checkServerTime = encodeDateTime(2000, 12, 31, 23, 59, 59);
    // This is the same limit at which EncryptString refuses a line.
    if (buildSiteLine(longest).size() > TCipher::kBufferSize)
        return "The details of this site are too long to be stored (" +
               std::to_string(TCipher::kBufferSize) + " characters at most in all).";
    return "";
}

}  // namespace kestrel
