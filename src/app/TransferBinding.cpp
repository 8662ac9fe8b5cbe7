// TForm1's side of the transfer sequencer: what the sequencer needs of the window, and the
// FTP client's completion events and the session's hooks that continue a transfer.
#include "app/MainForm.h"

namespace kestrel {

void TForm1::bindTransfer() {
    TransferSequencer::Host& h = transfer.host;
    h.allButtonsOff = [this] { allButtonsOff(); };
    h.mainButtonsOn = [this] { mainButtonsOn(); };
    h.stopBtnClick = [this] { stopBtnClick(); };
    h.applyRemoteDirEdit = [this] { refresh.applyRemoteDirEdit(); };
    h.showPrompt = [this](int kind, const std::string& line1, const std::string& line2) {
        return showPrompt(kind, line1, line2);
    };
    h.localDir = [this] { return localDir(); };
    h.chooseTransferMode = [this](const std::string& name) {
        const TransferChoice choice = chooseTransferMode(settings.filter, extensionTable, name);
        FTPmarlin1.TransferMode = choice == TransferChoice::ascii ? AsciiTransfer : BinaryTransfer;
        ui.transfer.transferModeLbl.setCaption(transferModeText(choice));
    };
    h.lastReply = [this] { return lastReply_; };
    h.quit = [this] { quitSession(); };
    transfer.conversion = nameConversion(settings.filter, extensionTable);

    TransferSequencer::Events& e = transfer.events;
    e.started = [this] {
        transferStarting();
        if (!record.active()) return;
        record.current().transfer = transfer.outcome();
        record.tell([](RunObserver& o, const SessionOutcome& s) { o.transferStarted(s); });
    };
    // The session's copy follows item by item; only the new failure is copied each time.
    const auto counts = [this] {
        TransferOutcome& t = record.current().transfer;
        const TransferOutcome& now = transfer.outcome();
        t.end = now.end;
        t.deleted = now.deleted;
        t.created = now.created;
        t.transferred = now.transferred;
    };
    e.itemDone = [this, counts](const TransferItem& item) {
        if (!record.active()) return;
        counts();
        record.tell([&item](RunObserver& o, const SessionOutcome& s) { o.itemDone(s, item); });
    };
    e.itemFailed = [this, counts](const TransferFailure& failure) {
        if (!record.active()) return;
        counts();
        record.current().transfer.failures.push_back(failure);
        record.tell(
            [&failure](RunObserver& o, const SessionOutcome& s) { o.itemFailed(s, failure); });
    };
    e.finished = [this, counts](const TransferOutcome& outcome) {
        transferEnded(outcome);
        if (!record.active()) return;
        counts();
        record.tell([](RunObserver& o, const SessionOutcome& s) { o.transferFinished(s); });
    };

    hooks.startUploadSite = [this] { transfer.startUploadSite(); };
    hooks.startDownloadSite = [this] { transfer.startDownloadSite(); };
    hooks.endUpload = [this] { transfer.endUpload(); };
    hooks.endDownload = [this] { transfer.endDownload(); };
    hooks.uploadNextAfter = [this] { transfer.uploadNextAfter(); };
    hooks.createNextAfter = [this] { transfer.createNextAfter(); };
    hooks.uploadFileOpenFailed = [this] { transfer.uploadFileOpenFailed(); };

    // "Delete File NOW" (operation 13) completes through OnFileDeleted too; the sequencer
    // ignores the event unless a transfer of its own runs, so that handler can be chained here.
    FTPmarlin1.OnFileDeleted = [this] { transfer.FTPmarlin1FileDeleted(); };
    FTPmarlin1.OnDirectoryDeleted = [this] { transfer.FTPmarlin1FileDeleted(); };
    FTPmarlin1.OnDirectoryCreated = [this] { transfer.FTPmarlin1DirectoryCreated(); };
    FTPmarlin1.OnFileStored = [this] { transfer.FTPmarlin1FileStored(); };
    FTPmarlin1.OnFileReceived = [this] { transfer.FTPmarlin1FileReceived(); };
}

}  // namespace kestrel
