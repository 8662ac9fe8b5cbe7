#include "support/ScriptedDialogs.h"

namespace kestrel::test {

void ScriptedDialogs::messageBox(const std::string& text, const std::string&) {
    calls.push_back({"message", text});
}

// With no answer queued, confirm declines.
bool ScriptedDialogs::confirm(const std::string& text, const std::string&) {
    calls.push_back({"confirm", text});
    if (confirmAnswers.empty()) return false;
    const bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
}

// Both prompt lines are recorded, joined by a line feed.
int ScriptedDialogs::prompt(int, const std::string& line1, const std::string& line2) {
    calls.push_back({"prompt", line1 + "\n" + line2});
    if (promptAnswers.empty()) return form::promptCancel;
    const int answer = promptAnswers.front();
    promptAnswers.pop_front();
    return answer;
}

bool ScriptedDialogs::inputQuery(const std::string& caption, const std::string& promptText,
                                 std::string& value, bool) {
    calls.push_back({"input", caption + "\n" + promptText});
    return take(inputAnswers, value);
}

bool ScriptedDialogs::pickFolder(const std::string& caption, std::string& path) {
    calls.push_back({"folder", caption});
    return take(folderAnswers, path);
}

bool ScriptedDialogs::pickFile(const std::string& caption, const std::string&, std::string& path) {
    calls.push_back({"file", caption});
    return take(fileAnswers, path);
}

std::vector<std::string> ScriptedDialogs::texts(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.kind == kind) out.push_back(c.text);
    return out;
}

// Matches any call of the kind whose text contains the fragment.
bool ScriptedDialogs::saw(const std::string& kind, const std::string& fragment) const {
    for (const auto& c : calls)
        if (c.kind == kind && c.text.find(fragment) != std::string::npos) return true;
    return false;
}

// An empty optional is used up and counts as a cancel, leaving value unchanged: with queue
// {nullopt, "x"}, the first call returns false and the second sets "x".
bool ScriptedDialogs::take(std::deque<std::optional<std::string>>& queue, std::string& value) {
    if (queue.empty()) return false;
    auto answer = queue.front();
    queue.pop_front();
    if (!answer) return false;
    value = *answer;
    return true;
}

}  // namespace kestrel::test
