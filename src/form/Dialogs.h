// Modal interactions of the program. The Qt front end shows real dialogs, the console asks on
// the terminal (or takes a documented default without one), tests script the answers.
#pragma once

#include <string>

namespace kestrel::form {

enum PromptAnswer { promptYes = 0, promptNo = 1, promptCancel = 2 };

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // An information box with an OK button.
    virtual void messageBox(const std::string& text, const std::string& caption = "Kestrel") = 0;
    // An information box with Yes and No buttons; true for Yes.
    virtual bool confirm(const std::string& text, const std::string& caption = "Kestrel") = 0;
    // The shared question box: kind 1 shows Yes, 2 Yes/No, 3 Yes/No/Cancel.
    // Returns promptYes (0), promptNo (1) or promptCancel (2).
    virtual int prompt(int kind, const std::string& line1, const std::string& line2) = 0;
    // A caption, a prompt and an edit (masked for passwords) starting with `value`.
    // True on OK, with the edited text in `value`.
    virtual bool inputQuery(const std::string& caption, const std::string& promptText,
                            std::string& value, bool masked) = 0;
    // Folder and file pickers; true with the chosen path in `path`, false on cancel.
    virtual bool pickFolder(const std::string& caption, std::string& path) = 0;
    virtual bool pickFile(const std::string& caption, const std::string& filter,
                          std::string& path) = 0;
};

}  // namespace kestrel::form
