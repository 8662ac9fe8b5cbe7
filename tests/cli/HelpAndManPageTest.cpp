// The help text and the man page against the command table, so that neither drifts from the
// commands the binary really has.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "CliRunner.h"
#include "cli/Commands.h"

using kestrel::test::runCli;
using kestrel::test::TempDir;

namespace {

std::string readSource(const std::string& relative) {
    std::ifstream in(std::string(KESTREL_TEST_SOURCE_DIR) + "/../" + relative);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string squeezeBlanks(const std::string& text) {
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

struct Rendered {
    std::string text;
    std::string warnings;
    int status = -1;
};

// The man page as a reader sees it: formatted by groff on very long lines without
// hyphenation, blanks squeezed. Warnings (-ww) go to their own capture.
Rendered renderManPage() {
    TempDir tmp;
    const std::string page = std::string(KESTREL_TEST_SOURCE_DIR) + "/../docs/kestrel-cli.1";
    const std::string warnings = (tmp.path() / "warnings").string();
    const std::string command =
        "groff -man -ww -Tascii -rHY=0 -rLL=1000n -P-bou '" + page + "' 2>'" + warnings + "'";
    Rendered r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) r.text.append(buf, n);
    r.status = ::pclose(pipe);
    r.text = squeezeBlanks(r.text);
    r.warnings = tmp.read("warnings");
    return r;
}

TEST(HelpAndManPage, EveryCommandAndOptionIsDocumented) {
    const Rendered rendered = renderManPage();
    ASSERT_EQ(rendered.status, 0) << rendered.warnings;
    EXPECT_EQ(rendered.warnings, "");
    const std::string& page = rendered.text;
    TempDir home;
    const std::string help = runCli(home.str(), {"--help"}).out;
    for (const kestrel::cli::Command& c : kestrel::cli::commandTable()) {
        EXPECT_NE(help.find(std::string(c.name) + " " + c.usage), std::string::npos) << c.name;
        // The synopsis shows each form exactly as the table (and so --help) has it.
        EXPECT_NE(page.find(std::string("kestrel-cli ") + c.name + " " + c.usage),
                  std::string::npos)
            << c.name;

        // COMMAND --help shows that command's form.
        std::vector<std::string> args;
        std::istringstream words(c.name);
        for (std::string w; words >> w;) args.push_back(w);
        args.push_back("--help");
        const auto own = runCli(home.str(), args);
        EXPECT_EQ(own.exitCode, 0) << c.name;
        EXPECT_NE(own.out.find(c.usage), std::string::npos) << c.name;
    }
    for (const char* form :
         {"kestrel-cli sync [-v] [NICKNAME] [--dry-run] [--refresh]", "kestrel-cli sync [-v] --all",
          "kestrel-cli -auto [-v]", "KESTREL_HOME", "XDG_CONFIG_HOME", "KESTREL.INI", "KESTREL.FTP",
          "EXIT STATUS"})
        EXPECT_NE(page.find(form), std::string::npos) << form;
}

// The unattended answers are documented where the console dialogs are written; the man page
// must say the same.
TEST(HelpAndManPage, ManPageStatesTheUnattendedAnswers) {
    const std::string header = readSource("src/cli/ConsoleDialogs.h");
    const std::string page = renderManPage().text;
    std::istringstream lines(header);
    std::vector<std::string> answers;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("//   - ", 0) == 0)
            answers.push_back(line.substr(7));
        else if (line.rfind("//     ", 0) == 0 && !answers.empty())
            answers.back() += " " + line.substr(7);
    }
    ASSERT_GE(answers.size(), 4u);
    for (const std::string& answer : answers)
        EXPECT_NE(page.find(squeezeBlanks(answer)), std::string::npos) << answer;
}

}  // namespace
