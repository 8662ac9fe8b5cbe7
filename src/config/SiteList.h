// SiteList: the site profiles of KESTREL.FTP and the current site, shared by the setup dialog
// (rows of its list view, entry fields) and the main window (nickname combo). No UI here: a
// front end shows rows() and entry, and calls the operations named after its buttons.
//
// Rows stay sorted by nickname (compareText, stable for equal names). Exactly one profile is
// current: a row's profile, or blankProfile() while there is none. activeSiteIndex follows the
// current row, and is what save() writes as "Active Site"/"number".
// KESTREL.FTP: "Active Site"/"number" (default 1, beyond the last row means row 0), then
// "FTP sites": one line per row, key = the enciphered site line, value = row position.
// The file is written owner-only (it holds passwords).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/IniFile.h"
#include "config/SiteProfile.h"

namespace kestrel {

inline constexpr const char* kSiteListFileName = "KESTREL.FTP";

// The setup dialog's entry fields for one site (and the advanced form's command).
struct SiteEntry {
    std::string nickname;
    std::string server;
    std::string user;
    std::string password;
    std::string localDir;
    std::string remoteDir;
    int port = 21;
    bool passive = false;    // "PASV transfers"
    std::string afterLogin;  // the advanced form's edit
};

// One entry of the main window's nickname combo; profile is not owned.
struct Tnickname {
    int index = -1;  // row of the profile
    const TFTPprofile* profile = nullptr;
};

// ok, or the message to show the user.
struct SiteResult {
    bool ok = true;
    std::string message;
    explicit operator bool() const { return ok; }
};

class SiteList {
  public:
    SiteList();
    SiteList(const SiteList&) = delete;
    SiteList& operator=(const SiteList&) = delete;

    // Replaces the rows with the file's; messages for sites whose port could not be read
    // (those sites are kept, with port 21). Selects the active site.
    std::vector<std::string> load(std::string_view fileName = kSiteListFileName);
    WriteResult save(std::string_view fileName = kSiteListFileName) const;

    int siteCount() const { return static_cast<int>(rows_.size()); }
    const TFTPprofile& site(int index) const { return *rows_.at(static_cast<std::size_t>(index)); }
    bool isSiteActive(int index) const;
    int indexOf(const TFTPprofile* profile) const;      // -1 when not a row
    int findNickname(std::string_view nickname) const;  // case ignored; -1 when none

    int selectedIndex() const { return selected_; }  // -1 when no row is selected
    const TFTPprofile& blankProfile() const { return blank_; }
    const TFTPprofile& currentProfile() const { return *current_; }
    TFTPprofile& currentProfile() { return *current_; }  // e.g. the clock check's two times
    const std::string& currentSiteId() const { return currentSiteId_; }
    int activeSiteIndex() const { return activeSiteIndex_; }

    // The remote directory as sessions format it; the site identity (and so the listing
    // cache's name) is computed from it. Empty: the directory as stored.
    std::function<std::string(const std::string&)> remoteDirFormat;

    SiteEntry entry;            // what the entry fields hold
    bool siteChanged = false;   // the current site changed since the flag was last cleared
    bool ftpConnected = false;  // while true the rows cannot be chosen from the dialog

    // A profile from entry plus these values, inserted in nickname order and made current.
    SiteResult addSite(bool download, bool active, std::string_view afterLogin,
                       TDateTime checkServerTime, TDateTime checkPCTime);
    SiteResult addClick();      // "&Add": an active upload site, no command, no times
    SiteResult replaceClick();  // "&Replace": entry into the selected profile, times kept
    void newClick();            // "&New": clears entry, port 21; no profile changes
    void deleteClick();         // "&Delete": removes the selected row
    // The list's click: refused with a message while connected, else selects and shows.
    SiteResult rowClick(int index);
    bool selectSite(int index);  // selects the row and makes it current; false if no such row
    void showSelectedSite();     // makes the selected row current and shows it in entry

    // Pop-up menu and advanced form, on the row given.
    void toggleActive(int index);
    void toggleDownload(int index);
    SiteResult setAfterLogin(int index, std::string_view command);

    // The nickname combo: profiles with a nickname, in list order, and the entry showing the
    // selected row (-1 when that row has no nickname or none is selected).
    std::vector<Tnickname> nicknames() const;
    int nicknameSelection() const;

    static const char* directionText(const TFTPprofile& p);  // "Download" / "Upload"
    static int rowImage(const TFTPprofile& p);               // 0 active, 1 excluded
    static const char* multiSiteMenuCaption(const TFTPprofile& p);
    static const char* transferModeMenuCaption(const TFTPprofile& p);

  private:
    std::string identityOf(const TFTPprofile& p) const;
    int insertSorted(std::unique_ptr<TFTPprofile> profile);
    void resort();  // after a nickname change; keeps selection and current site
    void makeCurrent(int index);
    void clear();

    std::vector<std::unique_ptr<TFTPprofile>> rows_;
    TFTPprofile blank_;
    TFTPprofile* current_;
    std::string currentSiteId_;
    int activeSiteIndex_ = 0;
    int selected_ = -1;
};

}  // namespace kestrel
