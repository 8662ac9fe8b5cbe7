// Dialogs for tests: answers come from per-kind queues, every call is recorded.
// An unscripted question takes the "safe" default (No / Cancel / cancel) and is still recorded,
// so a test can assert that no unexpected dialog appeared.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "form/Dialogs.h"

namespace kestrel::test {

class ScriptedDialogs : public form::Dialogs {
  public:
    struct Call {
        std::string kind;  // "message", "confirm", "prompt", "input", "folder", "file"
        std::string text;  // prompts: line1 + "\n" + line2; input: caption + "\n" + prompt
    };

    std::vector<Call> calls;
    std::deque<bool> confirmAnswers;
    std::deque<int> promptAnswers;
    std::deque<std::optional<std::string>> inputAnswers;  // nullopt = Cancel
    std::deque<std::optional<std::string>> folderAnswers;
    std::deque<std::optional<std::string>> fileAnswers;

    void messageBox(const std::string& text, const std::string& caption) override;
    bool confirm(const std::string& text, const std::string& caption) override;
    int prompt(int kind, const std::string& line1, const std::string& line2) override;
    bool inputQuery(const std::string& caption, const std::string& promptText, std::string& value,
                    bool masked) override;
    bool pickFolder(const std::string& caption, std::string& path) override;
    bool pickFile(const std::string& caption, const std::string& filter,
                  std::string& path) override;

    // Texts of the calls of one kind, in order.
    std::vector<std::string> texts(const std::string& kind) const;
    bool saw(const std::string& kind, const std::string& fragment) const;

  private:
    static bool take(std::deque<std::optional<std::string>>& queue, std::string& value);
};

}  // namespace kestrel::test
