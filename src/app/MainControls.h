// The main window's controls on the headless form model, named as the window's logic names
// them. The Qt window and the console mirror these; tests read them.
#pragma once

#include "form/Controls.h"
#include "transfer/Progress.h"

namespace kestrel {

struct MainControls {
    MainControls();

    form::Control Form1{"Form1"};  // caption = the window title
    form::Button connectBtn{"connectBtn"};
    form::Button compareBtn{"compareBtn"};
    form::Button updateBtn{"updateBtn"};
    form::Button stopBtn{"stopBtn"};
    form::Button changeLocalBtn{"changeLocalBtn"};
    form::Button refreshLocalBtn{"refreshLocalBtn"};
    form::Button refreshRemoteBtn{"refreshRemoteBtn"};
    form::ComboBox nickNameCombo{"nickNameCombo"};
    form::Edit remoteDirEdit{"remoteDirEdit"};
    form::Label localDirLabel{"localDirLabel"};  // caption = the local directory (FileName)
    form::Panel dropPanel{"dropPanel"};
    form::StatusBar StatusBar1{"StatusBar1"};  // panel 0: server, panel 1: spare; text: status
    form::LogMemo ftpLogMemo{"ftpLogMemo"};
    TransferPanel transfer;

    // Main menu.
    form::MenuItem config1{"config1"};
    form::MenuItem Special1{"Special1"};
    form::MenuItem IgnoreList1{"IgnoreList1"};
    form::MenuItem AutoTransfer1{"AutoTransfer1"};
    form::MenuItem RestoreScreen1{"RestoreScreen1"};
    form::MenuItem ClearFTPlog1{"ClearFTPlog1"};
    form::MenuItem ResetFTP1{"ResetFTP1"};
    form::MenuItem CheckVersion1{"CheckVersion1"};
    form::MenuItem Exit1{"Exit1"};
};

}  // namespace kestrel
