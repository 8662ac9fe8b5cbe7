// TForm1's frame: creation, the deferred start-up that loads the settings and side files and
// decides what to do first, the command line, the nickname combo, and closing with the saves
// at shutdown. Drawing the window is the front end's business; so is the single-instance check
// (the desktop program asks a running copy to come forward before it creates a window).
#include "app/MainForm.h"

#include "KestrelVersion.h"
#include "base/Text.h"
#include "config/IniFile.h"
#include "trees/TreeOps.h"

namespace kestrel {
void TForm1::bindStartup() {
    multiSite.host.ftpConnected = [this] { return FTPmarlin1.Connected; };
    // Posted: the next site's session starts after the one that just ended has unwound.
    multiSite.host.connectBtnClick = [this] {
        loop.post([this] {
            if (run.multiSiteActive && !windowClosed) connectBtnClick();
        });
    };
    hooks.multiSiteNext = [this] {
        multiSite.sessionEnd();
        if (!run.multiSiteActive) record.tellMultiSiteEnded();
    };
}

void TForm1::FormCreate() {
    run.connected = false;
    run.operation = form::opNone;
    run.noPromptOpen = true;
    run.exitPending = false;
    progress.hideTransferPanel();
    ui.dropPanel.setWidth(0);

    // Only "Screen" now: the window is placed before it shows; the rest waits for the loop.
    loadScreenSettings(settings, IniFile(kSettingsFileName));
    ui.Form1.setWidth(settings.screen.width);
    ui.Form1.setHeight(settings.screen.height);

    FTPmarlin1.SetWinsockStarted(true);
    writeLog(logTraffic, "Welcome to Kestrel " KESTREL_VERSION "...");
    writeLog(logTraffic, FTPmarlin1.WinsockDescription);
    writeLog(logTraffic, FTPmarlin1.WinsockStatus +
                             " Maximum sockets: " + std::to_string(FTPmarlin1.MaxSockets));
    loop.post([this] { deferredStartup(); });
}

void TForm1::deferredStartup() {
    startupLoad();
    startupFirstAction();
}

void TForm1::startupLoad() {
    loadSettings(settings, IniFile(kSettingsFileName));
    playEventSound(1);
    ignoreLists.load();
    extensionTable.load();
    for (const std::string& message : sites.load()) dialogs.messageBox(message);

    fillNickNameCombo();
    if (sites.siteCount() > 0) applyCommandLine();

    ui.localDirLabel.setCaption(site().localDir);
    ui.remoteDirEdit.setText(site().remoteDir);
    if (site().localDir.empty() || site().remoteDir.empty())
        writeLog(logHint,
                 "Please go to the setup screen and enter your FTP server details before "
                 "connecting");
    setTransferButtonCaption();
    updateCaption();
    if (FTPmarlin1.WinsockStarted)
        ui.connectBtn.setEnabled(true);
    else
        setStatus("Your TCP/IP Winsock has not started");
}

void TForm1::startupFirstAction() {
    const OptionsSettings& o = settings.options;
    // The multi-site update scans each site's directory itself; nothing to scan first.
    const bool ready = o.multiSite || (!localDir().empty() && scanLocalTree());
    if (!ready) {
        mainButtonsOn();
        return;
    }
    ui.changeLocalBtn.setEnabled(true);
    if (o.multiSite || run.autoStart) {
        AutoTransfer1Click();
        // An update that could not start leaves a window to work with, not dead buttons.
        if (!run.multiSiteActive) mainButtonsOn();
    } else if (ui.connectBtn.enabled() && o.connect)
        connectSession();
    else
        mainButtonsOn();
}

// The first argument: "-…auto…" (any case) asks for the multi-site update; another "-…" asks
// for nothing; anything else is a nickname, quotes removed and case ignored.
void TForm1::applyCommandLine() {
    if (commandLine.empty()) return;
    std::string param = lowerCase(commandLine.front());
    if (param.empty()) return;
    if (param[0] == '-') {
        run.autoStart = param.find("auto") != std::string::npos;
        return;
    }
    std::erase(param, '"');
    for (std::size_t i = 0; i < nicknames.size(); ++i) {
        if (lowerCase(nicknames[i].profile->nickname) != param) continue;
        ui.nickNameCombo.setItemIndex(static_cast<int>(i));
        sites.selectSite(nicknames[i].index);
        return;
    }
}

bool TForm1::scanLocalTree() {
    prepareListingCache();
    localScan.localRoot = localDir();
    return localScan.loadLocalTree();
}

void TForm1::fillNickNameCombo() {
    nicknames = sites.nicknames();
    std::vector<std::string> items;
    items.reserve(nicknames.size());
    for (const Tnickname& n : nicknames) items.push_back(n.profile->nickname);
    ui.nickNameCombo.setItems(std::move(items));
    ui.nickNameCombo.setItemIndex(sites.nicknameSelection());
}

void TForm1::nickNameComboChange() {
    if (FTPmarlin1.Connected) {
        ui.nickNameCombo.setItemIndex(sites.nicknameSelection());
        dialogs.messageBox(
            "You must disconnect from your current session before changing FTP servers.");
        return;
    }
    const int entry = ui.nickNameCombo.itemIndex();
    if (entry < 0 || entry >= static_cast<int>(nicknames.size())) return;
    sites.selectSite(nicknames[static_cast<std::size_t>(entry)].index);
    updateCaption();
    ui.nickNameCombo.setEnabled(false);
    setTransferButtonCaption();
    ui.localDirLabel.setCaption(site().localDir);
    ui.remoteDirEdit.setText(site().remoteDir);
    scanLocalTree();
    ui.nickNameCombo.setEnabled(true);
}

bool TForm1::FormCloseQuery() {
    // Stop sets every stop flag, ends the multi-site update and stops what is running.
    stopBtnClick();
    run.operation = form::opNone;
    run.exitPending = true;
    if (FTPmarlin1.Connected) {
        // The close comes again from the end of the session, once the server has answered.
        quitSession();
        return false;
    }
    return run.noPromptOpen;
}

bool TForm1::FormClose() {
    playEventSound(7);
    clearTree(localTree, work);
    clearTree(remoteTree, work);
    // Settings with the window placement, the ignore lists, the extension table, then the
    // site list; the first save that fails is reported and the rest are left alone.
    WriteResult result = saveSettings(settings);
    if (result) result = ignoreLists.save();
    if (result) result = extensionTable.save();
    if (result) result = sites.save();
    if (!result) dialogs.messageBox(result.message);
    return result.ok;
}

bool TForm1::Close() {
    if (windowClosed) return true;
    if (!FormCloseQuery()) return false;
    windowClosed = true;
    FormClose();
    return true;
}

void TForm1::Exit1Click() {
    run.exitPending = true;
    if (FTPmarlin1.Connected) {
        quitSession();
        return;
    }
    if (hooks.closeWindow)
        hooks.closeWindow();
    else
        Close();
}

}  // namespace kestrel
