/*
 * Checks the answers ConsoleDialogs gives when built with false as its first argument, the case
 * the file's comments call having no terminal. Each prompt, confirm and input query returns a
 * fixed answer, and each decision is handed to the note callback. errorAcceptedUnattended turns
 * true only after the error question was answered Yes. The answer to the incomplete-listing
 * question comes from a callback set with setIncompleteListingAnswer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/ConsoleDialogs.h"

using namespace kestrel;

// Without a terminal every question takes its documented default, and the decision is noted.
TEST(ConsoleDialogs, UnattendedDefaultsKeepFilesAndGoOnAfterErrors) {
    std::vector<std::string> notes;
    cli::ConsoleDialogs d(false, [&](const std::string& n) { notes.push_back(n); });
    // kind goes to prompt unchanged as its first argument; expected is the form answer that prompt
    // must return.
    struct Case {
        int kind;
        const char* line1;
        const char* line2;
        int expected;
    } cases[] = {
        {3, "Confirm file deletion", "Really delete: /a.htm", form::promptNo},
        {2, "The FTP list was stopped or is not fully listed.",
         "Do you wish to continue with the compare?", form::promptNo},
        {2, "Kestrel could not open file: /x", cli::ConsoleDialogs::kContinueQuestion,
         form::promptYes},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d.prompt(c.kind, c.line1, c.line2), c.expected) << c.line1;
    EXPECT_TRUE(d.errorAcceptedUnattended());
    EXPECT_FALSE(d.confirm("Would you like Kestrel to create the directory now?", "Kestrel"));
    std::string password = "unchanged";
    EXPECT_FALSE(
        d.inputQuery("Kestrel FTP Login", "Please enter the login password:", password, true));
    // A refused query leaves the caller's string as it was rather than emptying it.
    EXPECT_EQ(password, "unchanged");
    // Three prompts, one confirm and one refused input query give five notes, one per decision in
    // call order, so notes[2] belongs to the error question answered Yes.
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_NE(notes[0].find("Really delete: /a.htm -> No"), std::string::npos);
    EXPECT_NE(notes[2].find("-> Yes"), std::string::npos);
}

TEST(ConsoleDialogs, NoErrorAcceptedUntilAnErrorPromptIsAnswered) {
    cli::ConsoleDialogs d(false, [](const std::string&) {});
    d.prompt(3, "Confirm directory deletion", "Really delete: /old");
    EXPECT_FALSE(d.errorAcceptedUnattended());
}

// The incomplete-listing question is answered Yes only when the owner says the compare is
// worth making; without an owner's answer it stays No.
TEST(ConsoleDialogs, IncompleteListingAnswerComesFromTheOwner) {
    const char* line1 = "The FTP list was stopped or is not fully listed.";
    const char* line2 = cli::ConsoleDialogs::kIncompleteListingQuestion;
    for (const bool worth : {true, false}) {
        std::vector<std::string> notes;
        // A new dialog and a new note list on each pass, so neither the answer callback nor the
        // notes carry over from the pass before.
        cli::ConsoleDialogs d(false, [&](const std::string& n) { notes.push_back(n); });
        d.setIncompleteListingAnswer([worth] { return worth; });
        EXPECT_EQ(d.prompt(2, line1, line2), worth ? form::promptYes : form::promptNo);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find(worth ? "-> Yes" : "-> No"), std::string::npos) << notes[0];
        EXPECT_FALSE(d.errorAcceptedUnattended());
    }
}
