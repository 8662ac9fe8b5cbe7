// TFTPprofile: one FTP site to keep in step, and its plain site line.
// siteId = CRC-32 of server + user + localDir + remoteDir as 8 upper-case hex digits; it names
// the listing cache file, so password and port deliberately stay out of it.
// Site line: thirteen fields, each followed by "|":
//   server|user|password|localDir|remoteDir|download|port|active|nickname|passive|
//   checkPCTime|checkServerTime|afterLogin|
// Booleans "TRUE"/"FALSE"; a time of 0 is an empty field, any other "MM/DD/YY HH:MM:SS"
// (read by fixed character positions; years below 81 are 20yy). Values are not escaped, so
// fields containing "|" are refused before they can be stored (siteFieldProblem).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/DateTime.h"

namespace kestrel {

struct TFTPprofile {
    std::string nickname;
    std::string server;
    std::string user;
    std::string password;  // empty: asked for when connecting
    std::string localDir;
    std::string remoteDir;
    std::string afterLogin;  // command sent after login; empty for none
    std::string siteId;      // recomputed, never stored
    bool passive = false;
    bool active = false;    // takes part in the multi-site update
    bool download = false;  // false: upload site
    int port = 21;
    TDateTime checkPCTime = 0;      // PC time the clock check file was sent; 0 none
    TDateTime checkServerTime = 0;  // server's listed time of that file; 0 none

    bool operator==(const TFTPprofile&) const = default;
};

inline constexpr int kSiteLineFields = 13;
using SiteLineFields = std::array<std::string, kSiteLineFields>;

std::string computeSiteId(const TFTPprofile& p);
// The same from the remote directory as a session uses it (formatted): a site stored with
// "www/" and a session that formats it to "/www" must name the same listing cache.
std::string computeSiteId(const TFTPprofile& p, const std::string& remoteDir);

// The remote directory as sessions use it. Unless `keepAsTyped` (the option "slash"): no
// leading "~" or "/" characters, then one "/" in front, no trailing "/" (except for "/"
// itself), and with `tilde` a "~" in front. "www/" gives "/www", "" and "//" give "/".
std::string formatRemoteDir(const std::string& text, bool keepAsTyped, bool tilde);

std::string formatSiteTime(TDateTime t);         // "" for 0
TDateTime parseSiteTime(std::string_view text);  // 0 for "" or text that is no valid time

std::string buildSiteLine(const TFTPprofile& p);
// Takes the text before each "|" in turn; once none is left the remaining fields are empty.
SiteLineFields splitSiteLine(std::string_view line);

// Why a profile cannot be stored faithfully, or "" when it can: a field holding "|" would
// shift the fields after it, and the enciphered line holds at most 1024 bytes.
std::string siteFieldProblem(const TFTPprofile& p);

}  // namespace kestrel
