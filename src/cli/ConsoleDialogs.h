// Dialogs on the console. With a terminal, each question is asked there; without one (cron,
// CI, a pipe) every question takes a fixed default answer, which is written to the log so
// an unattended run shows what was decided for it:
//   - information boxes are printed and need no answer;
//   - Yes/No boxes answer No (nothing is created or changed that was not asked for);
//   - "Try to continue with transfer?" answers Yes: the run goes on with the next item and
//     ends with exit status 1;
//   - "Do you wish to continue with the compare?" (the remote listing is not complete) answers
//     Yes when the site's remote directory itself was listed and the run was not stopped: new
//     and changed files are transferred, nothing is deleted where the contents are unknown, and
//     the run ends with exit status 1; otherwise No;
//   - every other prompt (deletions to confirm) answers No, which keeps files as they are;
//   - input (a password, other log-in details) and pickers are cancelled.
// Whether the incomplete-listing question may be answered Yes is the owner's to say
// (setIncompleteListingAnswer); without an owner's answer it is No.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "form/Dialogs.h"

namespace kestrel::cli {

class ConsoleDialogs : public form::Dialogs {
  public:
    // interactive: questions go to the terminal; otherwise the defaults above apply.
    // note receives one line per unattended decision.
    ConsoleDialogs(bool interactive, std::function<void(const std::string&)> note);

    static bool haveTerminal();
    // True once a default "continue after an error" answer was taken: the run must fail.
    bool errorAcceptedUnattended() const { return errorAccepted_; }
    // The unattended answer to the incomplete-listing question: Yes when it returns true.
    void setIncompleteListingAnswer(std::function<bool()> answer) {
        incompleteAnswer_ = std::move(answer);
    }

    void messageBox(const std::string& text, const std::string& caption) override;
    bool confirm(const std::string& text, const std::string& caption) override;
    int prompt(int kind, const std::string& line1, const std::string& line2) override;
    bool inputQuery(const std::string& caption, const std::string& promptText, std::string& value,
                    bool masked) override;
    bool pickFolder(const std::string& caption, std::string& path) override;
    bool pickFile(const std::string& caption, const std::string& filter,
                  std::string& path) override;

    static constexpr const char* kContinueQuestion = "Try to continue with transfer?";
    static constexpr const char* kIncompleteListingQuestion =
        "Do you wish to continue with the compare?";

  private:
    bool readLine(const std::string& question, std::string& answer, bool masked) const;
    bool interactive_;
    bool errorAccepted_ = false;
    std::function<void(const std::string&)> note_;
    std::function<bool()> incompleteAnswer_;
};

}  // namespace kestrel::cli
