/*
 * Sets up the compare controls once, at construction: both Comparison Summary list views get the
 * Action and File columns and sorting, the details panel starts hidden at height 100, and each
 * pop-up menu item gets its caption.
 */
#include "compare/CompareView.h"

namespace kestrel::compare {

CompareView::CompareView() {
    for (form::ListView* v : {&localListView, &remoteListView}) {
        v->columns = {"Action", "File"};
        v->setSorted(true);
    }
    hintPanel.setVisible(false);
    hintPanel.setHeight(100);

    Ignore1.setCaption("&Ignore during transfer");
    Upload1.setCaption("&Upload in transfer");
    Restore1.setCaption("&Restore");
    DeleteNow1.setCaption("&Delete File NOW");
    ViewFile1.setCaption("&View File");
    Ignore2.setCaption("Ignore during transfer");
    Download1.setCaption("&Download in transfer");
    Delete2.setCaption("D&elete before transfer");
    Restore2.setCaption("&Restore");
    DeleteFileNOW1.setCaption("&Delete File NOW");
}

}  // namespace kestrel::compare
