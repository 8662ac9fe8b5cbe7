/*
 * Checks that the form controls notify observers only on real changes, including when an observer
 * unsubscribes mid-notification or changes are batched in an update. It also checks that sorted
 * lists order captions without regard to case and that a list box's selected index follows inserts
 * and removals. The scripted dialogs are checked to answer from their queues in order, fall back
 * once a queue is empty, and record what was asked.
 */
#include <gtest/gtest.h>

#include "form/Controls.h"
#include "support/ScriptedDialogs.h"

using namespace kestrel;
using namespace kestrel::form;

// Repeating a setter with the value already held must not notify: two real changes (caption,
// enabled) give 2 notes, not 4.
TEST(FormControls, SettersNotifyOnlyOnChange) {
    Button b("connectBtn");
    int notes = 0;
    b.changed.subscribe([&] { ++notes; });
    b.setCaption("&Connect");
    b.setCaption("&Connect");
    b.setEnabled(false);
    b.setEnabled(false);
    EXPECT_EQ(notes, 2);
    EXPECT_EQ(b.caption(), "&Connect");
    EXPECT_FALSE(b.enabled());
}

// The first observer unsubscribes inside its own callback, so it runs once while the second
// observer still sees both setText calls; removal during notification must not skip the others.
TEST(FormControls, ObserverMayUnsubscribeItselfWhileNotified) {
    Edit e;
    int first = 0, second = 0, id = 0;
    id = e.changed.subscribe([&] {
        ++first;
        e.changed.unsubscribe(id);
    });
    e.changed.subscribe([&] { ++second; });
    e.setText("a");
    e.setText("b");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

// "_vti" first fits comparing lower-cased captions, since '_' sorts before 'a'. findCaption also
// ignores case: "a.HTM" finds "A.htm" at row 2.
TEST(FormControls, SortedListViewKeepsCaptionOrderCaseInsensitively) {
    ListView v;
    v.setSorted(true);
    for (const char* c : {"b.htm", "A.htm", "_vti", "a.gif", "B"}) v.add({c, {}, 0, -1, false});
    std::vector<std::string> captions;
    for (const auto& r : v.rows()) captions.push_back(r.caption);
    EXPECT_EQ(captions, (std::vector<std::string>{"_vti", "a.gif", "A.htm", "B", "b.htm"}));
    EXPECT_EQ(v.findCaption("a.HTM"), 2);
}

// 100 adds between beginUpdate and endUpdate yield one notification; findData(42) is 42 because
// row i was added with data i in an unsorted view.
TEST(FormControls, ListViewBatchesNotificationsInUpdate) {
    ListView v;
    int notes = 0;
    v.changed.subscribe([&] { ++notes; });
    v.beginUpdate();
    for (int i = 0; i < 100; ++i) v.add({std::to_string(i), {}, i, -1, false});
    v.endUpdate();
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(v.findData(42), 42);
}

// "c" is selected at 1; inserting "z" at 0 moves it to 2, removing row 0 brings it back to 1, and
// removing the selected row itself clears it to -1. Sorted add of "B" lands between "a" and "c".
TEST(FormControls, ListBoxIndexFollowsInsertAndRemove) {
    ListBox l;
    l.setItems({"a", "c"});
    l.setItemIndex(1);
    l.insert(0, "z");
    EXPECT_EQ(l.itemIndex(), 2);
    l.remove(0);
    EXPECT_EQ(l.itemIndex(), 1);
    l.remove(1);
    EXPECT_EQ(l.itemIndex(), -1);
    l.setSorted(true);
    EXPECT_EQ(l.add("B"), 1);
}

TEST(FormControls, LogMemoCountsCharactersAndFollowsNewestLine) {
    LogMemo m;
    m.append("220 ready", 0xFF0000);
    m.append("USER web", 0x000080);
    EXPECT_EQ(m.characterCount(), 19u);
    EXPECT_EQ(m.topVisibleLine(), 1);
    m.clear();
    EXPECT_EQ(m.characterCount(), 0u);
    EXPECT_TRUE(m.lines().empty());
}

// Once a queue runs out, prompt gives promptCancel and inputQuery returns false with the value
// untouched; the refused query is still recorded, so texts("input") holds 2.
TEST(ScriptedDialogs, AnswersInOrderThenSafeDefaults) {
    test::ScriptedDialogs d;
    d.promptAnswers = {promptYes, promptNo};
    d.inputAnswers = {std::string("secret"), std::nullopt};
    EXPECT_EQ(d.prompt(3, "Confirm file deletion", "Really delete: a"), promptYes);
    EXPECT_EQ(d.prompt(3, "x", "y"), promptNo);
    EXPECT_EQ(d.prompt(3, "x", "y"), promptCancel);
    std::string value = "old";
    EXPECT_TRUE(d.inputQuery("Password", "Enter", value, true));
    EXPECT_EQ(value, "secret");
    EXPECT_FALSE(d.inputQuery("Password", "Enter", value, true));
    EXPECT_EQ(value, "secret");
    EXPECT_TRUE(d.saw("prompt", "Really delete: a"));
    EXPECT_EQ(d.texts("input").size(), 2u);
}
