/*
 * Checks how EventSounds picks a sound for each of events 1 to 9, with its player and beeper
 * replaced by lambdas that record into heard instead of making noise. The fixture changes settings
 * after EventSounds is built, and the tests expect each change to show on the next call. The
 * one-argument hear() lets the stored switch decide; the two-argument form passes the caller's own
 * flag. The error event always sounds, and an empty file name falls back to a plain beep. The last
 * test checks the static event table against the event numbers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/EventSounds.h"

using namespace kestrel;

namespace {

class EventSoundsTest : public ::testing::Test {
  protected:
    // Members are initialised in declaration order, so settings must stay above sounds, which is
    // built from it.
    SoundSettings settings;
    std::vector<std::string> heard;  // file names, "beep" or "asterisk"
    EventSounds sounds{settings};

    void SetUp() override {
        // Each event e plays "/snd/e.wav", so the expected name can be built from the number:
        // event 2 gives "/snd/2.wav".
        for (int e = 1; e <= 9; ++e) settings.files[e] = "/snd/" + std::to_string(e) + ".wav";
        sounds.setPlayer([this](const std::string& f) { heard.push_back(f); });
        sounds.setBeeper(
            [this](Beep b) { heard.push_back(b == Beep::asterisk ? "asterisk" : "beep"); });
    }
    // Clearing first means the result holds only what this one call played.
    std::vector<std::string> hear(int event) {
        heard.clear();
        sounds.playEventSound(event);
        return heard;
    }
    std::vector<std::string> hear(int event, bool enabled) {
        heard.clear();
        sounds.playEventSound(event, enabled);
        return heard;
    }
};

using Heard = std::vector<std::string>;

}  // namespace

TEST_F(EventSoundsTest, EachEventPlaysItsOwnFileWhenItsSwitchIsOn) {
    // Event 8 is left out because the error sound plays whatever its switch says; it has its own
    // test.
    for (int e : {1, 2, 3, 4, 5, 6, 7, 9}) {
        SCOPED_TRACE(e);
        settings.enabled[e] = false;
        EXPECT_EQ(hear(e), Heard{});
        settings.enabled[e] = true;
        EXPECT_EQ(hear(e), Heard{"/snd/" + std::to_string(e) + ".wav"});
        settings.enabled[e] = false;
    }
}

TEST_F(EventSoundsTest, ErrorAlwaysSoundsAndIgnoresTheArgument) {
    struct Case {
        bool errorSwitch, enabled;
        Heard want;
    };
    // The enabled argument never changes the outcome: the error switch alone chooses between the
    // file and the asterisk beep.
    const std::vector<Case> cases = {
        {true, true, {"/snd/8.wav"}},
        {true, false, {"/snd/8.wav"}},
        {false, true, {"asterisk"}},  // the play button with the box off beeps instead
        {false, false, {"asterisk"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.errorSwitch) + std::to_string(c.enabled));
        settings.enabled[soundError] = c.errorSwitch;
        EXPECT_EQ(hear(soundError, c.enabled), c.want);
        EXPECT_EQ(hear(soundError), c.want);
    }
}

TEST_F(EventSoundsTest, PlayButtonPlaysEvenWhenTheSwitchIsOff) {
    settings.enabled[soundConnect] = false;
    // An explicit true plays the file even though the stored switch is off.
    EXPECT_EQ(hear(soundConnect, true), Heard{"/snd/2.wav"});
    settings.enabled[soundConnect] = true;
    EXPECT_EQ(hear(soundConnect, false), Heard{});  // the caller's argument decides
}

TEST_F(EventSoundsTest, OutOfRangeEventsAreSilentAndNamelessOnesBeep) {
    settings.enabled.fill(true);
    // 0 and 10 sit just outside 1..9; they stay silent even with every switch on and an explicit
    // true.
    for (int e : {0, -1, 10, 99}) {
        SCOPED_TRACE(e);
        EXPECT_EQ(hear(e), Heard{});
        EXPECT_EQ(hear(e, true), Heard{});
    }
    // An empty file name gives a plain beep, even for the error event, which otherwise beeps
    // "asterisk".
    settings.files[soundExit].clear();
    EXPECT_EQ(hear(soundExit), Heard{"beep"});
    settings.files[soundError].clear();
    EXPECT_EQ(hear(soundError), Heard{"beep"});
    // With its switch off, an event with no file is silent rather than beeping.
    settings.enabled[soundExit] = false;
    EXPECT_EQ(hear(soundExit), Heard{});
}

TEST_F(EventSoundsTest, SettingsChangesApplyAtOnceAndDefaultBeepIsPlain) {
    settings.enabled[soundExit] = true;
    EXPECT_EQ(hear(soundExit), Heard{"/snd/7.wav"});
    // The new name is heard at once, so the file is looked up in settings at play time.
    settings.files[soundExit] = "/other/bye.wav";
    EXPECT_EQ(hear(soundExit), Heard{"/other/bye.wav"});
    heard.clear();
    sounds.defaultBeep();
    EXPECT_EQ(heard, Heard{"beep"});
}

// Entry i of the table holds event i + 1; its file key is the decimal number and its switch key
// adds "c", so event 3 has "3" and "3c".
TEST(EventSoundsTable, KeysAndControlsFollowTheEventNumbers) {
    ASSERT_EQ(kSoundEvents.size(), 9u);
    for (std::size_t i = 0; i < kSoundEvents.size(); ++i) {
        const SoundEventInfo& info = kSoundEvents[i];
        SCOPED_TRACE(info.name);
        EXPECT_EQ(info.event, static_cast<int>(i) + 1);
        EXPECT_EQ(std::string(info.fileKey), std::to_string(info.event));
        EXPECT_EQ(std::string(info.switchKey), std::to_string(info.event) + "c");
    }
    // The control names are looked up by event number minus one.
    EXPECT_STREQ(kSoundEvents[soundFileTransferred - 1].check, "sndGoodXferCheck");
    EXPECT_STREQ(kSoundEvents[soundComplete - 1].edit, "sndTransferredEdit");
}
