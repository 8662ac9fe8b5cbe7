/*
 * Questions from form::Dialogs are asked on the terminal when interactive_ is set; otherwise each
 * gets a fixed answer that is reported through note_. Every interactive read goes through
 * readLine, which writes the question to stderr and reads one line from stdin, with echo turned
 * off for masked input. prompt offers choices according to kind. When unattended, it recognises
 * the continue and incomplete-listing questions by the exact text of line2. errorAccepted_ records
 * an unattended Yes to the continue question.
 */
#include "cli/ConsoleDialogs.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "base/Text.h"

namespace kestrel::cli {

ConsoleDialogs::ConsoleDialogs(bool interactive, std::function<void(const std::string&)> note)
    : interactive_(interactive), note_(std::move(note)) {}

// Both ends must be terminals, because questions are written to stderr and answers are read from
// stdin; redirecting either one makes this false.
bool ConsoleDialogs::haveTerminal() {
    return ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
}

void ConsoleDialogs::messageBox(const std::string& text, const std::string&) {
    std::cerr << text << "\n";
}

bool ConsoleDialogs::confirm(const std::string& text, const std::string&) {
    if (!interactive_) {
        note_(text + " -> No (no terminal)");
        return false;
    }
    std::string answer;
    // End of input counts as No, just like any answer whose trimmed text does not start with "y".
    if (!readLine(text + " [y/N] ", answer, false)) return false;
    return startsWithText(trim(answer), "y");
}

int ConsoleDialogs::prompt(int kind, const std::string& line1, const std::string& line2) {
    const std::string question = line2.empty() ? line1 : line1 + " " + line2;
    if (!interactive_) {
        if (kind <= 1) return form::promptYes;  // a box with only "Yes" is a notice
        // This is an exact string comparison on line2, so the caller's question text must match
        // the constant word for word.
        if (line2 == kContinueQuestion) {
            errorAccepted_ = true;
            note_(question + " -> Yes (no terminal)");
            return form::promptYes;
        }
        // Without an owner's callback, or when it returns false, the question falls through to No
        // below.
        if (line2 == kIncompleteListingQuestion && incompleteAnswer_ && incompleteAnswer_()) {
            note_(question +
                  " -> Yes (no terminal: new and changed files are transferred, nothing is "
                  "deleted where the listing is incomplete)");
            return form::promptYes;
        }
        note_(question + " -> No (no terminal)");
        return form::promptNo;
    }
    // For example, kind 3 shows " [y/n/c] ", kind 2 shows " [y/n] ", and kind 0 or 1 shows " [y]
    // ".
    const std::string choices = kind >= 3 ? " [y/n/c] " : kind == 2 ? " [y/n] " : " [y] ";
    // Asks again until a recognised answer arrives; "n" for a kind 1 box is not recognised and
    // repeats the question.
    for (;;) {
        std::string answer;
        if (!readLine(question + choices, answer, false))
            return kind >= 3 ? form::promptCancel : form::promptNo;
        answer = lowerCase(trim(answer));
        // For a notice, Enter alone accepts.
        if (answer == "y" || answer == "yes" || (kind <= 1 && answer.empty()))
            return form::promptYes;
        if (kind >= 2 && (answer == "n" || answer == "no")) return form::promptNo;
        if (kind >= 3 && (answer == "c" || answer == "cancel")) return form::promptCancel;
    }
}

bool ConsoleDialogs::inputQuery(const std::string& caption, const std::string& promptText,
                                std::string& value, bool masked) {
    if (!interactive_) {
        note_(caption + ": " + promptText + " -> cancelled (no terminal)");
        return false;
    }
    return readLine(promptText + " ", value, masked);
}

bool ConsoleDialogs::pickFolder(const std::string& caption, std::string& path) {
    if (!interactive_) {
        note_(caption + " -> cancelled (no terminal)");
        return false;
    }
    // An empty line counts as cancelled, though path still holds what was read.
    return readLine(caption + ": ", path, false) && !path.empty();
}

bool ConsoleDialogs::pickFile(const std::string& caption, const std::string&, std::string& path) {
    // The filter is not used; a file is asked for exactly as a folder is.
    return pickFolder(caption, path);
}

bool ConsoleDialogs::readLine(const std::string& question, std::string& answer, bool masked) const {
    // Echo goes off before the question shows, so an answer typed as soon as it appears is
    // neither echoed nor thrown away with the input typed before the question.
    termios saved{};
    // If tcgetattr fails, the answer is read with echo left on instead of failing.
    const bool hide = masked && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (hide) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::cerr << question << std::flush;
    const bool ok = static_cast<bool>(std::getline(std::cin, answer));
    // The saved settings are restored even when getline failed.
    if (hide) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The user's Enter was not echoed, so this moves later output onto a fresh line.
        std::cerr << "\n";
    }
    return ok;
}

}  // namespace kestrel::cli
