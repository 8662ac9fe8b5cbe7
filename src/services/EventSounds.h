// Event sounds: nine numbered moments (start, connect, refresh, compare, complete, disconnect,
// exit, error, file transferred), each with a sound file and an on/off switch in the "Sound"
// settings section ("1".."9" and "1c".."9c"). The engines call playEventSound(n); the front end
// sets the hooks that actually play (the GUI plays the file asynchronously and skips it when the
// device is busy; the console rings a bell or does nothing). Without hooks nothing happens.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "config/Settings.h"

namespace kestrel {

enum SoundEvent : int {
    soundNone = 0,
    soundStart = 1,
    soundConnect = 2,
    soundRefresh = 3,
    soundCompare = 4,
    soundComplete = 5,  // an upload or download run ended, completed or cancelled
    soundDisconnect = 6,
    soundExit = 7,
    soundError = 8,
    soundFileTransferred = 9,
};

struct SoundEventInfo {
    int event;
    const char* name;       // as on the setup page
    const char* fileKey;    // "Sound"/"1"
    const char* switchKey;  // "Sound"/"1c"
    const char* edit;       // setup page controls
    const char* check;
};
// Events 1..9 in order.
extern const std::array<SoundEventInfo, 9> kSoundEvents;
constexpr const char* kSoundSection = "Sound";

enum class Beep { standard, asterisk };

class EventSounds {
  public:
    using PlayFile = std::function<void(const std::string& file)>;
    using BeepHook = std::function<void(Beep kind)>;

    // The live "Sound" settings, read at every sound so changes on the setup page apply at once.
    explicit EventSounds(const SoundSettings& settings) : settings_(settings) {}
    void setPlayer(PlayFile play) { play_ = std::move(play); }
    void setBeeper(BeepHook beep) { beep_ = std::move(beep); }

    // The event's own switch decides. A switched-on event without a file name beeps.
    void playEventSound(int event);
    // `enabled` decides for events 1..7 and 9 (the setup page's play buttons pass true).
    // The error sound follows only its own switch and beeps (asterisk) when that is off.
    void playEventSound(int event, bool enabled);
    // The plain beep of a connected session ending with the Disconnect sound off.
    void defaultBeep();

  private:
    void play(const std::string& file);
    void beep(Beep kind);

    const SoundSettings& settings_;
    PlayFile play_;
    BeepHook beep_;
};

}  // namespace kestrel
