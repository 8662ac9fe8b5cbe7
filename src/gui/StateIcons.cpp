/*
 * Maps a node's state index to its icon and its Action-column word. Icons are loaded from
 * resources on first use into a static cache with one slot per index. actionText names a few
 * states itself and leaves every other state to summaryWord.
 */
#include "gui/StateIcons.h"

#include <array>

#include "trees/FileTree.h"
#include "trees/TreeOps.h"

namespace kestrel::gui {

QIcon stateIcon(int stateIndex) {
    static std::array<QIcon, 16> cache;
    // Index 0, index 11 and anything outside 1 to 15 get a null icon and never touch the cache.
    if (stateIndex < 1 || stateIndex > 15 || stateIndex == 11) return {};
    QIcon& icon = cache[static_cast<std::size_t>(stateIndex)];
    if (icon.isNull()) icon = QIcon(QStringLiteral(":/icons/state%1.svg").arg(stateIndex));
    return icon;
}

QString actionText(int stateIndex, int reason, bool downloadSite) {
    switch (stateIndex) {
        case stateUploadSource:  // shown on the side the changed file is copied from
        case stateDownloadSource:
            return QStringLiteral("REFRESH");
        case stateCurrent:
            return QStringLiteral("current");
        case stateIgnoredDir:
        case stateIgnoredFile:
            return QStringLiteral("ignored");
        default:
            // summaryWord is passed the inverse of downloadSite.
            return QString::fromStdString(summaryWord(stateIndex, reason, !downloadSite));
    }
}

}  // namespace kestrel::gui
