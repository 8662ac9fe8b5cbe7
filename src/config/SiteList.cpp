/*
 * Holds the site profiles as nickname-sorted owned rows, together with a pointer to the current
 * profile. That pointer is either a row or the built-in blank profile, and entry mirrors whichever
 * profile is current. The mutating calls validate a copy with siteFieldProblem before changing
 * anything, then update the row, current pointer, site id, selection and active index together.
 * load reads each "FTP sites" key through the shared cipher into a profile. save writes the rows
 * back, enciphered, and carries over any key that does not decipher to a site.
 */
#include "config/SiteList.h"

#include <algorithm>
#include <climits>

#include "base/Text.h"
#include "config/cipher.h"

namespace kestrel {

namespace {

constexpr const char* kActiveSection = "Active Site";
constexpr const char* kActiveKey = "number";
constexpr const char* kSitesSection = "FTP sites";
constexpr const char* kConnectedRefusal =
    "You must disconnect from your current session before changing FTP server setups.";

// The same ordering serves upper_bound in insertSorted and stable_sort in resort, so inserted and
// re-sorted rows agree on order.
bool nicknameLess(const std::unique_ptr<TFTPprofile>& a, const std::unique_ptr<TFTPprofile>& b) {
    return compareText(a->nickname, b->nickname) < 0;
}

// The site line a stored entry deciphers to, or "" when it holds no site: a damaged line,
// text written by something else, or an entry of another cipher. The stored form is upper
// case; readers that fold case are allowed for.
std::string siteLineOf(std::string_view storedKey) {
    // Keys are trimmed and upper-cased first because the cipher's hex reader accepts only digits
    // 0-9 and A-F.
    std::string plain = storedStringCipher().decryptString(upperCase(trim(storedKey)));
    const auto bars = std::count(plain.begin(), plain.end(), '|');
    // Every stored line has its thirteen fields; one written without the last is still read.
    if (bars < kSiteLineFields - 1) plain.clear();
    return plain;
}

// Reads into a 64-bit value first so that, for example, "99999999999" is rejected instead of
// wrapping; there is no check against the usual port range.
bool parsePort(std::string_view text, int& port) {
    long long v = 0;
    if (!parseInt(text, v) || v < INT_MIN || v > INT_MAX) return false;
    port = static_cast<int>(v);
    return true;
}

// Copies only the fields the entry form edits; afterLogin, direction, active flag and the times
// are left for the caller to set.
void copyEntryInto(const SiteEntry& e, TFTPprofile& p) {
    p.nickname = e.nickname;
    p.server = e.server;
    p.user = e.user;
    p.password = e.password;
    p.localDir = e.localDir;
    p.remoteDir = e.remoteDir;
    p.port = e.port;
    p.passive = e.passive;
}

}  // namespace

// Pointing at blank_ from the start means currentProfile() always has a profile to return, even
// with no rows.
SiteList::SiteList() : current_(&blank_) {
    blank_.port = 0;  // the blank profile is an empty upload site, not active, port 0
}

// Leaves entry and siteChanged as they are.
void SiteList::clear() {
    rows_.clear();
    current_ = &blank_;
    currentSiteId_.clear();
    activeSiteIndex_ = 0;
    selected_ = -1;
}

bool SiteList::isSiteActive(int index) const {
    return index >= 0 && index < siteCount() && rows_[static_cast<std::size_t>(index)]->active;
}

int SiteList::indexOf(const TFTPprofile* profile) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].get() == profile) return static_cast<int>(i);
    return -1;
}

int SiteList::findNickname(std::string_view nickname) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (sameText(rows_[i]->nickname, nickname)) return static_cast<int>(i);
    return -1;
}

std::string SiteList::identityOf(const TFTPprofile& p) const {
    // With a formatter set, a stored "www/" that formats to "/www" gets the same identity as the
    // directory a session uses.
    return computeSiteId(p, remoteDirFormat ? remoteDirFormat(p.remoteDir) : p.remoteDir);
}

// upper_bound places a new profile after any with an equal nickname; for rows "a","c", inserting
// "b" returns 1, which callers use as the selection.
int SiteList::insertSorted(std::unique_ptr<TFTPprofile> profile) {
    const auto at = std::upper_bound(rows_.begin(), rows_.end(), profile, nicknameLess);
    const auto index = at - rows_.begin();
    rows_.insert(at, std::move(profile));
    return static_cast<int>(index);
}

void SiteList::resort() {
    // Remembers the selected profile by address so its new position can be found after sorting.
    const TFTPprofile* selected =
        selected_ >= 0 ? rows_[static_cast<std::size_t>(selected_)].get() : nullptr;
    std::stable_sort(rows_.begin(), rows_.end(), nicknameLess);
    selected_ = indexOf(selected);
    // activeSiteIndex_ only moves when the current profile is a row; while blank_ is current it
    // keeps its value.
    if (const int current = indexOf(current_); current >= 0) activeSiteIndex_ = current;
}

void SiteList::makeCurrent(int index) {
    // The index is not checked here; every caller has already checked it against the rows.
    TFTPprofile& p = *rows_[static_cast<std::size_t>(index)];
    entry = SiteEntry{p.nickname,  p.server, p.user,    p.password,  p.localDir,
                      p.remoteDir, p.port,   p.passive, p.afterLogin};
    currentSiteId_ = p.siteId;
    activeSiteIndex_ = index;
    current_ = &p;
    siteChanged = true;
}

// Every field is checked before the list changes, so a refused site leaves rows, selection and
// current site untouched.
SiteResult SiteList::addSite(bool download, bool active, std::string_view afterLogin,
                             TDateTime checkServerTime, TDateTime checkPCTime) {
    auto p = std::make_unique<TFTPprofile>();
    copyEntryInto(entry, *p);
    p->download = download;
    p->active = active;
    p->afterLogin = std::string(afterLogin);
    p->checkServerTime = checkServerTime;
    p->checkPCTime = checkPCTime;
    if (std::string problem = siteFieldProblem(*p); !problem.empty()) return {false, problem};

    // The identity is computed before insertion, because p is moved from on the next lines.
    p->siteId = identityOf(*p);
    currentSiteId_ = p->siteId;
    current_ = p.get();
    selected_ = insertSorted(std::move(p));
    activeSiteIndex_ = selected_;  // so the site added is the one saved as active
    siteChanged = true;
    return {};
}

SiteResult SiteList::addClick() {
    return addSite(false, true, "", 0, 0);
}

// With nothing selected this fails with an empty message; the edit is built on a copy so a refused
// field leaves the row as it was.
SiteResult SiteList::replaceClick() {
    if (selected_ < 0) return {false, ""};
    TFTPprofile& target = *rows_[static_cast<std::size_t>(selected_)];
    TFTPprofile changed = target;
    copyEntryInto(entry, changed);
    changed.afterLogin = target.afterLogin;  // kept, as are the two times
    if (std::string problem = siteFieldProblem(changed); !problem.empty()) return {false, problem};

    changed.siteId = identityOf(changed);
    // Assigning into the existing row keeps its address, so current_ and any Tnickname pointers to
    // it stay valid.
    target = changed;
    current_ = &target;
    currentSiteId_ = target.siteId;
    activeSiteIndex_ = selected_;
    siteChanged = true;
    // The nickname may have changed, so the row may move; resort carries the selection and active
    // index along.
    resort();
    return {};
}

void SiteList::newClick() {
    entry = SiteEntry{};
    entry.port = 21;
}

// Does nothing without a selection; otherwise the first remaining row becomes selected and
// current, or blank_ does when none are left.
void SiteList::deleteClick() {
    if (selected_ < 0) return;
    const auto at = rows_.begin() + selected_;
    if (at->get() == current_) current_ = &blank_;
    rows_.erase(at);
    selected_ = -1;
    if (!rows_.empty()) {
        selected_ = 0;
        showSelectedSite();
    } else {
        current_ = &blank_;
        currentSiteId_.clear();
    }
}

SiteResult SiteList::rowClick(int index) {
    // Refused before any change, so the selection stays fixed while a session is open.
    if (ftpConnected) return {false, kConnectedRefusal};
    // An out-of-range index keeps the earlier selection, which is then shown again.
    if (index >= 0 && index < siteCount()) selected_ = index;
    showSelectedSite();
    return {};
}

// Unlike rowClick, this does not consult ftpConnected.
bool SiteList::selectSite(int index) {
    if (index < 0 || index >= siteCount()) return false;
    selected_ = index;
    makeCurrent(index);
    return true;
}

void SiteList::showSelectedSite() {
    if (selected_ >= 0) makeCurrent(selected_);
}

// Neither toggle sets siteChanged or touches the site id, since direction and active flag are not
// part of the identity.
void SiteList::toggleActive(int index) {
    if (index >= 0 && index < siteCount()) rows_[static_cast<std::size_t>(index)]->active ^= true;
}

void SiteList::toggleDownload(int index) {
    if (index >= 0 && index < siteCount()) rows_[static_cast<std::size_t>(index)]->download ^= true;
}

// The command is checked on a copy, so a "|" or a line too long to store leaves the profile
// unchanged.
SiteResult SiteList::setAfterLogin(int index, std::string_view command) {
    if (index < 0 || index >= siteCount()) return {false, ""};
    TFTPprofile& p = *rows_[static_cast<std::size_t>(index)];
    TFTPprofile changed = p;
    changed.afterLogin = std::string(command);
    if (std::string problem = siteFieldProblem(changed); !problem.empty()) return {false, problem};
    p.afterLogin = changed.afterLogin;
    // entry only mirrors the current profile, so other rows do not affect it.
    if (&p == current_) entry.afterLogin = p.afterLogin;
    return {};
}

std::vector<Tnickname> SiteList::nicknames() const {
    std::vector<Tnickname> out;
    // Rows without a nickname are skipped but each entry keeps its row index; for rows "", "a",
    // "b" the combo holds rows 1 and 2 at positions 0 and 1.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (!rows_[i]->nickname.empty()) out.push_back({static_cast<int>(i), rows_[i].get()});
    return out;
}

int SiteList::nicknameSelection() const {
    if (selected_ < 0) return -1;
    const auto list = nicknames();
    // Maps the selected row back to its combo position, so with selected_ 2 in the example above
    // it returns 1.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].index == selected_) return static_cast<int>(i);
    return -1;
}

const char* SiteList::directionText(const TFTPprofile& p) {
    return p.download ? "Download" : "Upload";
}

int SiteList::rowImage(const TFTPprofile& p) {
    return p.active ? 0 : 1;
}

const char* SiteList::multiSiteMenuCaption(const TFTPprofile& p) {
    return p.active ? "&Exclude from multi-site update" : "&Include in multi-site update";
}

const char* SiteList::transferModeMenuCaption(const TFTPprofile& p) {
    return p.download ? "Change site to &Upload" : "Change site to &Download";
}

std::vector<std::string> SiteList::load(std::string_view fileName) {
    // Starts from an empty list, so a missing or empty file leaves no rows and blank_ current.
    clear();
    std::vector<std::string> messages;
    const IniFile file{std::string(fileName)};
    // Without the key, the second row is the one selected.
    int number = file.readInteger(kActiveSection, kActiveKey, 1);
    const std::vector<std::string> items = file.keys(kSitesSection);

    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string plain = siteLineOf(items[i]);
        // An undecipherable key gives an empty line, so it never reaches splitSiteLine.
        if (plain.empty()) {
            // Not shown as a blank site, and kept in the file as it is (see save).
            messages.push_back("Site entry " + std::to_string(i) + " of " + std::string(fileName) +
                               " could not be read; it is left out and kept in the file.");
            continue;
        }
        const SiteLineFields f = splitSiteLine(plain);
        auto p = std::make_unique<TFTPprofile>();
        p->server = f[0];
        p->user = f[1];
        p->password = f[2];
        p->localDir = f[3];
        p->remoteDir = f[4];
        // Only the exact text "TRUE" counts as true; any other value reads as false.
        p->download = f[5] == "TRUE";
        if (!parsePort(f[6], p->port)) {
            // Kept with the default port rather than dropped: the user can mend it.
            p->port = 21;
            messages.push_back("Error loading FTP setting on site: [" + std::to_string(i) + " - " +
                               f[8] + " - " + f[0] + "] -- site skipped.");
        }
        p->active = f[7] == "TRUE";
        p->nickname = f[8];
        p->passive = f[9] == "TRUE";
        p->checkPCTime = parseSiteTime(f[10]);
        p->checkServerTime = parseSiteTime(f[11]);
        p->afterLogin = f[12];
        p->siteId = identityOf(*p);
        // current_ and currentSiteId_ follow each inserted row only until the selection below
        // replaces them.
        current_ = p.get();
        currentSiteId_ = p->siteId;
        selected_ = insertSorted(std::move(p));
    }

    // The stored number indexes the sorted rows; with three rows, a stored 3 or -1 selects row 0.
    if (number < 0 || number >= siteCount()) number = 0;
    if (!rows_.empty()) {
        selected_ = number;
        showSelectedSite();
    }
    return messages;
}

// Works on the file as it stands on disk, so other sections of the file are kept.
WriteResult SiteList::save(std::string_view fileName) const {
    IniFile ini{std::string(fileName)};
    ini.writeInteger(kActiveSection, kActiveKey, activeSiteIndex_);
    // The rows replace every site of the file; lines that hold no readable site (damaged,
    // or written by something else) are not this list's to drop and go back unchanged.
    std::vector<std::string> kept;
    for (const std::string& raw : ini.rawLines(kSitesSection)) {
        const std::size_t eq = raw.find('=');
        // Raw lines without "=" are kept as well, as are keys that do not decipher.
        if (eq == std::string::npos || siteLineOf(raw.substr(0, eq)).empty()) kept.push_back(raw);
    }
    // Erasing the section first ensures that rows renamed or deleted since loading leave no stale
    // line behind.
    ini.eraseSection(kSitesSection);
    const TCipher& cipher = storedStringCipher();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        std::string stored;
        // Refused only for a line over the cipher's buffer; never store a cut-down site.
        if (!cipher.EncryptString(buildSiteLine(*rows_[i]), stored))
            return WriteResult::failed(fileName);
        ini.writeString(kSitesSection, stored, std::to_string(i));
    }
    // Carried-over lines go after the rows, where load's row numbering does not depend on them.
    for (const std::string& raw : kept) ini.addRawLine(kSitesSection, raw);
    // Owner read and write only, as the lines hold passwords.
    return ini.save(0600);
}

}  // namespace kestrel
