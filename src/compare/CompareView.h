// The controls of the main window that show and override compare marks: the two Comparison
// Summary list views, the details panel (hintPanel) with its value labels, and the items of the
// two tree pop-up menus. The main form composes one of these; front ends mirror the controls.
#pragma once

#include "form/Controls.h"

namespace kestrel::compare {

struct CompareView {
    CompareView();

    // Comparison Summary: one row per node with work to do, columns "Action" and "File".
    form::ListView localListView{"localListView"};
    form::ListView remoteListView{"remoteListView"};

    // Details panel of a clicked node. The value labels carry their text in the caption.
    form::Panel hintPanel{"hintPanel"};
    int hintPanelLeft = 0;
    int hintPanelTop = 0;
    form::Label nameLbl{"nameLbl"}, dirLbl{"dirLbl"}, dateLbl{"dateLbl"}, timeLbl{"timeLbl"},
        sizeLbl{"sizeLbl"}, typeLbl{"typeLbl"}, actionLbl{"actionLbl"};
    form::Label actualDateLbl{"actualDateLbl"}, actualTimeLbl{"actualTimeLbl"},
        timeDiffLbl{"timeDiffLbl"};
    form::Label GMTlabel{"GMTlabel"}, GMTPanelLabel{"GMTPanelLabel"};
    int actionImage = 0;  // the state image drawn in the panel (a state index)
    // Mouse moves over a tree or the panel since the panel was last shown.
    int hoverCount = 0;

    // Pop-up menu of the local tree (tag 1).
    form::MenuItem Ignore1{"Ignore1"}, Upload1{"Upload1"}, Restore1{"Restore1"},
        DeleteNow1{"DeleteNow1"}, ViewFile1{"ViewFile1"};
    // Pop-up menu of the remote tree (tag 2).
    form::MenuItem Ignore2{"Ignore2"}, Download1{"Download1"}, Delete2{"Delete2"},
        Restore2{"Restore2"}, DeleteFileNOW1{"DeleteFileNOW1"};
};

}  // namespace kestrel::compare
