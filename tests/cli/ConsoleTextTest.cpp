#include <gtest/gtest.h>

#include <string>

#include "cli/ConsoleText.h"

using kestrel::cli::printable;

// Names and replies printed on one console line cannot break it or steer the terminal.
TEST(ConsoleText, ControlCharactersAreShownEscapedAndTextStaysAsItIs) {
    struct Case {
        std::string in, out;
    } const cases[] = {
        {"plain name.html", "plain name.html"},
        {"a\nComparison Summary: x", "a\\nComparison Summary: x"},
        {"cr\rname", "cr\\rname"},
        {"tab\tname", "tab\\tname"},
        {"esc\x1b[2J", "esc\\e[2J"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"bell\x07 del\x7f", "bell\\x07 del\\x7F"},
        {"\xc2\x9b"
         "31m c1",
         "\\xC2\\x9B31m c1"},                                                  // C1 CSI in UTF-8
        {"f\xc3\xbc\xc3\xb1 \xe3\x83\x95", "f\xc3\xbc\xc3\xb1 \xe3\x83\x95"},  // UTF-8 kept
        {"back\\slash", "back\\slash"},
    };
    for (const Case& c : cases) EXPECT_EQ(printable(c.in), c.out) << c.out;
}
