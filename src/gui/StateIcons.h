// The state icons shown before every tree node, one per state index, drawn as small SVGs in the
// program's resources (":/icons/stateN.svg"). Indices 12 and 13 are the two frames of the
// blinking node; the engine alternates them.
#pragma once

#include <QIcon>
#include <QString>

namespace kestrel::gui {

QIcon stateIcon(int stateIndex);  // a null icon for an index without one (0, 11, unknown)
// The word of the Action column for a state, as the Comparison Summary would say it.
QString actionText(int stateIndex, int reason, bool downloadSite);

}  // namespace kestrel::gui
