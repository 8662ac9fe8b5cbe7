#include "services/EventSounds.h"

namespace kestrel {

const std::array<SoundEventInfo, 9> kSoundEvents = {{
    {1, "Start", "1", "1c", "sndStartEdit", "sndStartCheck"},
    {2, "Connect", "2", "2c", "sndConnectEdit", "sndConnectCheck"},
    {3, "Refresh", "3", "3c", "sndRefreshEdit", "sndRefreshCheck"},
    {4, "Compare", "4", "4c", "sndCompareEdit", "sndCompareCheck"},
    {5, "Complete", "5", "5c", "sndTransferredEdit", "sndTransferredCheck"},
    {6, "Disconnect", "6", "6c", "sndDisconnectEdit", "sndDisconnectCheck"},
    {7, "Exit", "7", "7c", "sndExitEdit", "sndExitCheck"},
    {8, "Error", "8", "8c", "sndErrorEdit", "sndErrorCheck"},
    {9, "File Transferred", "9", "9c", "sndGoodXferEdit", "sndGoodXferCheck"},
}};

namespace {

bool validEvent(int event) {
    return event >= 1 && event <= 9;
}

}  // namespace

void EventSounds::playEventSound(int event) {
    if (!validEvent(event)) return;
    playEventSound(event, settings_.enabled[static_cast<std::size_t>(event)]);
}

void EventSounds::playEventSound(int event, bool enabled) {
    if (!validEvent(event)) return;
    const SoundSettings& s = settings_;
    if (event == soundError) {
        // An error is always heard: its own sound when switched on, else the asterisk beep.
        if (s.enabled[soundError])
            play(s.files[soundError]);
        else
            beep(Beep::asterisk);
        return;
    }
    if (enabled) play(s.files[static_cast<std::size_t>(event)]);
}

void EventSounds::defaultBeep() {
    beep(Beep::standard);
}

void EventSounds::play(const std::string& file) {
    // A switched-on event without a file still makes itself heard; whether a named file exists
    // is the player's business.
    if (file.empty())
        beep(Beep::standard);
    else if (play_)
        play_(file);
}

void EventSounds::beep(Beep kind) {
    if (beep_) beep_(kind);
}

}  // namespace kestrel
