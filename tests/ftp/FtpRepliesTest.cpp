/*
 * Table-driven checks of the reply helpers: system-text classification, the size announced in a
 * retrieve reply, passive-reply parsing and the address a passive connection goes to, small
 * command builders, and Winsock-number mapping. Each row streams its input into the failure
 * message, so a failing row names itself.
 */
#include <gtest/gtest.h>

#include "ftp/FtpTypes.h"

using namespace kestrel;

// Several substring tests can match one text and the last one in the helper's order decides:
// "WINDOWS NT WITH UNIX EMULATION" holds both and yields UNIX, and "VM" counts even inside
// "KVMHOST". Empty text gives the default.
TEST(FtpReplies, SystemTextClassificationLastMatchWins) {
    struct Case {
        const char* text;
        TFTPmarlinServerType type;
    };
    const Case cases[] = {
        {"UNIX TYPE: L8", ftpstUNIX},
        {"WINDOWS_NT", ftpstWINDOWS},
        {"WINDOWS NT WITH UNIX EMULATION", ftpstUNIX},  // the later test wins
        {"UNIX VMWARE", ftpstVM},                       // VM anywhere, after UNIX
        {"UNIX ON KVMHOST", ftpstVM},                   // inside a longer word too
        {"VM/VPS", ftpstVMVPS},
        {"VMS MULTINET", ftpstVmsMultinet},
        {"VMS", ftpstVmsUcx},
        {"MVS IS THE OPERATING SYSTEM", ftpstMVS},
        {"ULTRIX", ftpstULTRIX},  // "ULTRIX" holds no "UNIX"; the ULTRIX test comes later
        {"CLIX", ftpstClix},
        {"QVT", ftpstQVT},
        {"NCSA", ftpstNCSA},
        {"CHAMELEON", ftpstChameleon},
        {"SOMETHING ELSE", ftpstDefault},
        {"", ftpstDefault},
    };
    for (const auto& c : cases) EXPECT_EQ(classifySystem(c.text), c.type) << c.text;
}

// The size comes back as text, so 5000000000 survives past 32 bits. The earlier "(x)" in the
// second row does not stop the search, while a number with no "(" before it gives nothing.
TEST(FtpReplies, AnnouncedSizeOfRetrieveReply) {
    struct Case {
        const char* reply;
        std::optional<std::string> size;
    };
    const Case cases[] = {
        {"150 Opening BINARY mode data connection for a.txt (1234 bytes).", "1234"},
        {"150 Opening (x) data connection for f (5000000000 bytes)", "5000000000"},
        {"150 Opening BINARY mode data connection for a.txt", std::nullopt},
        {"150 size 1234 bytes)", std::nullopt},  // no "(" before it
    };
    for (const auto& c : cases) EXPECT_EQ(announcedSize(c.reply), c.size) << c.reply;
}

// Only surrounding blanks are allowed; an inner space, sign, comma or letter gives -1. Nineteen
// nines exceed the largest int64, 9223372036854775807, so -1 is returned rather than a wrapped
// value.
TEST(FtpReplies, AnnouncedSizeTextGivesAByteCountOnlyWhenPlainlyDecimal) {
    struct Case {
        const char* text;
        std::int64_t count;
    };
    const Case cases[] = {
        {"1234", 1234},        {" 5000000000 ", 5000000000}, {"0", 0},  {"", -1},
        {"  ", -1},            {"12 34", -1},                {"-5", -1}, {"1,234", -1},
        {"x data for f", -1},  {"9999999999999999999", -1},  // would overflow
    };
    for (const auto& c : cases) EXPECT_EQ(byteCount(c.text), c.count) << c.text;
}

// The port is p5 * 256 + p6: 19 * 256 + 137 = 5001 and 4 * 256 + 1 = 1025. Spaces round the
// numbers pass; a non-digit, five fields, either missing parenthesis, 300, -1 or an empty field
// fail.
TEST(FtpReplies, PassiveReplyParsing) {
    struct Case {
        const char* reply;
        bool ok;
        const char* address;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"227 Entering Passive Mode (10,0,0,5,19,137).", true, "10.0.0.5", 5001},
        {"227 Entering Passive Mode ( 127, 0, 0, 1, 4 , 1 )", true, "127.0.0.1", 1025},
        {"227 Entering Passive Mode (10,0,0,5,19,x)", false, "", 0},
        {"227 Entering Passive Mode (10,0,0,5,19)", false, "", 0},
        {"227 Entering Passive Mode (10,0,0,5,19,137", false, "", 0},
        {"227 Entering Passive Mode 10,0,0,5,19,137", false, "", 0},
        {"227 Entering Passive Mode (10,0,0,300,19,137)", false, "", 0},
        {"227 Entering Passive Mode (-1,0,0,5,19,137)", false, "", 0},
        {"227 Entering Passive Mode (10,,0,5,19,137)", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string address;
        std::uint16_t port = 0;
        EXPECT_EQ(parsePasvReply(c.reply, address, port), c.ok) << c.reply;
        if (c.ok) {
            EXPECT_EQ(address, c.address) << c.reply;
            EXPECT_EQ(port, c.port) << c.reply;
        }
    }
}

// Whenever the control connection's peer is known it is the target, whatever address the reply
// announced; only an empty peer leaves the announced address in use.
TEST(FtpReplies, PassiveTargetIsTheControlPeerWhateverWasAnnounced) {
    struct Case {
        const char* announced;
        const char* peer;
        const char* target;
    };
    const Case cases[] = {
        {"10.0.0.5", "127.0.0.1", "127.0.0.1"},  // private, shared and link-local addresses
        {"192.168.1.20", "127.0.0.1", "127.0.0.1"},
        {"172.16.4.4", "127.0.0.1", "127.0.0.1"},
        {"127.0.0.2", "127.0.0.1", "127.0.0.1"},
        {"100.64.0.9", "127.0.0.1", "127.0.0.1"},
        {"169.254.1.1", "127.0.0.1", "127.0.0.1"},
        {"192.168.1.20", "203.0.113.7", "203.0.113.7"},  // a server behind NAT
        {"198.51.100.9", "203.0.113.7", "203.0.113.7"},  // another public host
        {"203.0.113.7", "203.0.113.7", "203.0.113.7"},
        {"10.0.0.5", "", "10.0.0.5"},  // peer unknown
    };
    for (const auto& c : cases)
        EXPECT_EQ(passiveTarget(c.announced, c.peer), c.target) << c.announced << " " << c.peer;
}

TEST(FtpReplies, SmallReplyHelpers) {
    EXPECT_EQ(quotedDirectory("257 \"/www/site\" is current"), "/www/site");
    EXPECT_EQ(quotedDirectory("257 no quotes"), "");
    EXPECT_EQ(portArgument("127.0.0.1", 5001), "127,0,0,1,19,137");
    EXPECT_EQ(checkFileCommand("/"), "STOR /kestrel.chk");
    EXPECT_EQ(checkFileCommand("/www"), "STOR /www/kestrel.chk");
    // The file name is joined with one "/" to whatever directory is given, so a trailing slash
    // doubles it; the root gives "/kestrel.chk".
    EXPECT_EQ(checkFileCommand("/www/"), "STOR /www//kestrel.chk");  // no slash is removed
    EXPECT_EQ(std::string(kCheckFileText).size(), 30u);
    EXPECT_TRUE(hasLineBreak("a\nb"));
    EXPECT_TRUE(hasLineBreak("a\rb"));
    EXPECT_FALSE(hasLineBreak("a b"));
}

TEST(FtpReplies, WinsockNumbersMapToFtpErrors) {
    struct Case {
        int code;
        FtpError error;
        bool internal;
    };
    const Case cases[] = {
        {0, feNone, false},
        {10093, feWinsockNotInitialised, false},
        {10013, feInvalidAddress, false},
        {10048, feInternal, true},
        {10057, feInternal, true},
        {10055, feWinsockGeneral, false},
        {10053, feConnectionAborted, false},
        {10054, feConnectionReset, false},
        {10060, feConnectTimeout, false},
        {10061, feConnectionRefused, false},
        {10065, feHostUnreachable, false},
        {11001, feHostNotFound, false},
        {11004, feHostNotFound, false},
        {20005, feUnknown, false},
    };
    for (const auto& c : cases) {
        // internal starts as the opposite of the expected flag, so each row proves
        // ftpErrorFromWinsock writes it; a number absent from the table, like 20005, maps to
        // feUnknown.
        bool internal = !c.internal;
        EXPECT_EQ(ftpErrorFromWinsock(c.code, &internal), c.error) << c.code;
        EXPECT_EQ(internal, c.internal) << c.code;
    }
}
