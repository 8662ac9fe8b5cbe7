/*
 * Tests FtpLog, which writes each log call as one line in a LogMemo. Line breaks are removed and a
 * PASS command's argument is hidden. The kind picks the line's colour, and a kind outside 0 to 9
 * keeps the previous colour. When a line would overflow the character capacity, the memo is
 * emptied and that line is dropped, but the line observer still receives every cleaned line. Each
 * test gets a fresh memo, and the log writes into it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/FtpLog.h"

using namespace kestrel;

namespace {

// One call to the line observer: the kind and the line after cleaning.
struct Written {
    int kind;
    std::string line;
};

class FtpLogTest : public ::testing::Test {
  protected:
    form::LogMemo memo{"ftpLogMemo"};
    FtpLog log{memo};

    // The memo's line texts in order, without colours.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& l : memo.lines()) out.push_back(l.text);
        return out;
    }
};

}  // namespace

// PASS is matched without regard to case, as a whole first word followed by a blank or the end.
// That is why "PASV" and "Passive" stay as they are, and why a PASS joined up by removing a break
// is hidden.
TEST_F(FtpLogTest, LineTextIsCleanedAndPasswordsHidden) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"PASS secret\r\n", "PASS (hidden)"},
        {"pass secret", "PASS (hidden)"},
        {"Pass s3cr3t with blanks", "PASS (hidden)"},
        {"PASS", "PASS (hidden)"},
        {"PA\r\nSS split", "PASS (hidden)"},  // breaks go first, then the check
        {"220-Hello\r\n220 Ready\r\n", "220-Hello220 Ready"},
        {"USER joe\r\n", "USER joe"},
        {"PASV", "PASV"},
        {"Passive mode entered", "Passive mode entered"},
        {"331 Password required for joe", "331 Password required for joe"},
        {"\r\n", ""},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(logLineText(in), want);
    }
}

// Text that is empty after cleaning, such as "" or a bare break, adds no line.
TEST_F(FtpLogTest, WritesOneEntryPerCallAndSkipsEmptyText) {
    log.writeLog(0, "220-Hello\r\n220 Ready\r\n");
    log.writeLog(0, "\r\n");
    log.writeLog(0, "");
    log.writeLog(0, "pass hunter2\r\n");
    EXPECT_EQ(texts(), (std::vector<std::string>{"220-Hello220 Ready", "PASS (hidden)"}));
    for (const auto& l : memo.lines()) EXPECT_EQ(l.text.find("hunter2"), std::string::npos);
    EXPECT_EQ(memo.topVisibleLine(), 1);  // the newest line is in view
}

// 0x123456 is the previous colour; no kind from 0 to 9 falls back to it.
TEST_F(FtpLogTest, KindsSelectColoursAndUnknownKindsKeepThePreviousOne) {
    const std::vector<std::pair<int, std::uint32_t>> cases = {
        {0, 0x000000}, {1, 0xFF0000}, {2, 0xFF0000}, {3, 0x0000FF}, {4, 0x008000},
        {5, 0xFF00FF}, {6, 0x808000}, {7, 0xFF0000}, {8, 0x0000FF}, {9, 0x008000},
    };
    for (const auto& [kind, colour] : cases) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(logKindColour(kind, 0x123456), colour);
    }
    log.writeLog(6, "olive");
    // Kinds 12, -1 and 200 fall outside the table, so each line keeps the last known colour.
    log.writeLog(12, "still olive");
    log.writeLog(-1, "still olive too");
    log.writeLog(3, "blue");
    log.writeLog(200, "still blue");
    ASSERT_EQ(memo.lines().size(), 5u);
    EXPECT_EQ(memo.lines()[0].colour, 0x808000u);
    EXPECT_EQ(memo.lines()[1].colour, 0x808000u);
    EXPECT_EQ(memo.lines()[2].colour, 0x808000u);
    EXPECT_EQ(memo.lines()[3].colour, 0x0000FFu);
    EXPECT_EQ(memo.lines()[4].colour, 0x0000FFu);
}

TEST_F(FtpLogTest, FullLogIsClearedAndTheNextLineStartsAfresh) {
    // Capacity 20 characters, each line counts its break: "123456789" takes 10.
    FtpLog small(memo, 20);
    small.writeLog(0, "123456789");
    small.writeLog(0, "abcdefghi");  // exactly full
    EXPECT_EQ(texts(), (std::vector<std::string>{"123456789", "abcdefghi"}));
    // 10 + 10 characters already fill all 20, and "refused" would need 8 more.
    small.writeLog(2, "refused");  // does not fit: the log is emptied, the line is lost
    EXPECT_TRUE(memo.lines().empty());
    small.writeLog(3, "fresh");
    EXPECT_EQ(texts(), (std::vector<std::string>{"fresh"}));
}

TEST_F(FtpLogTest, DefaultCapacityIsTheFixedCharacterLimit) {
    const std::string chunk(99, 'x');  // 100 characters with its break
    for (int i = 0; i < 327; ++i) log.writeLog(0, chunk);
    EXPECT_EQ(memo.lines().size(), 327u);
    log.writeLog(0, std::string(66, 'y'));  // 32700 + 67 = 32767: still fits
    EXPECT_EQ(memo.lines().size(), 328u);
    // "z" needs 2 characters, which makes 32769, over 32767.
    log.writeLog(0, "z");
    EXPECT_TRUE(memo.lines().empty());
}

TEST_F(FtpLogTest, ObserverSeesEveryWrittenLineEvenWhenTheMemoIsFull) {
    std::vector<Written> seen;
    FtpLog small(memo, 10);
    small.setLineObserver([&](int kind, const std::string& line) { seen.push_back({kind, line}); });
    // "PASS (hidden)" takes 14 characters, more than the 10 capacity, so the memo is emptied, yet
    // the observer still gets the line.
    small.writeLog(0, "PASS x\r\n");
    // Empty after cleaning, so no observer call.
    small.writeLog(0, "\r\n");
    small.writeLog(2, "FTP ERROR: too long");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].line, "PASS (hidden)");
    EXPECT_EQ(seen[1].kind, 2);
    EXPECT_EQ(seen[1].line, "FTP ERROR: too long");
}

TEST_F(FtpLogTest, ClearMenuEmptiesTheLog) {
    log.writeLog(0, "one");
    log.writeLog(0, "two");
    log.ClearFTPlog1Click();
    EXPECT_TRUE(memo.lines().empty());
    EXPECT_EQ(memo.characterCount(), 0u);
    // Clearing also resets the remembered colour, so an unknown kind falls back to black.
    log.writeLog(12, "after clear");
    EXPECT_EQ(memo.lines().at(0).colour, 0x000000u);
}
