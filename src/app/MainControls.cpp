/*
 * Sets the main window's controls to their starting state. The window title carries the program's
 * version, the main buttons and menu items get their captions and hints, and the status bar gets
 * two panels. The drop panel starts hidden with no width.
 */
#include "app/MainControls.h"

#include "KestrelVersion.h"

namespace kestrel {

MainControls::MainControls() {
    Form1.setCaption("Kestrel - " KESTREL_VERSION);
    connectBtn.setCaption("&Connect");
    connectBtn.setHint("Connect to the FTP server");
    compareBtn.setCaption("Co&mpare");
    updateBtn.setCaption("&Upload");
    stopBtn.setCaption("&Stop");
    // All seven buttons start disabled, and stay so until the window's logic turns them on.
    for (form::Button* b : {&connectBtn, &compareBtn, &updateBtn, &stopBtn, &changeLocalBtn,
                            &refreshLocalBtn, &refreshRemoteBtn})
        b->setEnabled(false);
    StatusBar1.setPanelCount(2);
    dropPanel.setWidth(0);
    dropPanel.setVisible(false);
    config1.setCaption("&Setup...");
    Special1.setCaption("&Time Adjust Local Files...");
    IgnoreList1.setCaption("Display &Ignore List");
    AutoTransfer1.setCaption("Start &Multi-Site Transfer");
    RestoreScreen1.setCaption("&Default Screen Size");
    ClearFTPlog1.setCaption("&Clear FTP Log");
    ResetFTP1.setCaption("&Force FTP Disconnect");
    CheckVersion1.setCaption("&Online Version Check...");
    Exit1.setCaption("&Exit");
}

}  // namespace kestrel
