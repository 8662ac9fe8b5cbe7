/*
 * Implements the stateless helpers of the FTP client's reply handling. They map Winsock error
 * numbers to FtpError values and classify a SYST reply into a server type. They also pull the
 * announced size, the quoted directory and the passive address out of server replies, and build
 * the PORT argument and the probe's STOR line. No function here keeps state or calls another, so
 * each can be changed on its own.
 */
#include "ftp/FtpTypes.h"


#include <algorithm>
#include <vector>

#include "base/Text.h"

namespace kestrel {

// The flag is cleared first, so the caller never sees a stale true. Only the group that returns
// feInternal sets it. Any number not listed falls to feUnknown.
FtpError ftpErrorFromWinsock(int code, bool* internal) {
    if (internal) *internal = false;
    switch (code) {
        case 0:
            return feNone;
        case 10093:
            return feWinsockNotInitialised;
        case 10050:
            return feNetworkDown;
        case 10013:
            return feInvalidAddress;
        case 10004:
        case 10014:
        case 10022:
        case 10036:
        case 10038:
        case 10040:
        case 10045:
        case 10047:
        case 10048:
        case 10056:
        case 10057:
        case 10058:
            if (internal) *internal = true;
            return feInternal;
        case 10052:
        case 10055:
            return feWinsockGeneral;
        case 10053:
            return feConnectionAborted;
        case 10054:
            return feConnectionReset;
        case 10060:
            return feConnectTimeout;
        case 10024:
            return feOutOfSockets;
        case 10051:
            return feNetworkUnreachable;
        case 10049:
            return feAddressNotAvailable;
        case 10061:
            return feConnectionRefused;
        case 11001:
        case 11002:
        case 11003:
        case 11004:
            return feHostNotFound;
        case 10065:
            return feHostUnreachable;
        default:
            return feUnknown;
    }
}

// Matching is case-sensitive and runs in a fixed order, each later hit overwriting the earlier
// one. So "WINDOWS UNIX" gives ftpstUNIX, because the UNIX test runs after WINDOWS. VMS is tested
// before VM because every "VMS" text also contains "VM"; the else-if keeps a VMS system from
// becoming ftpstVM.
TFTPmarlinServerType classifySystem(const std::string& s) {
    auto has = [&](const char* word) { return s.find(word) != std::string::npos; };
    TFTPmarlinServerType type = ftpstDefault;
    if (has("WINDOWS")) type = ftpstWINDOWS;
    if (has("UNIX")) type = ftpstUNIX;
    if (has("CLIX")) type = ftpstClix;
    if (has("ULTRIX")) type = ftpstULTRIX;
    if (has("MVS")) type = ftpstMVS;
    if (has("QVT")) type = ftpstQVT;
    if (has("NCSA")) type = ftpstNCSA;
    if (has("CHAMELEON")) type = ftpstChameleon;
    if (has("VMS"))
        type = has("MULTINET") ? ftpstVmsMultinet : ftpstVmsUcx;
    else if (has("VM"))
        type = has("VPS") ? ftpstVMVPS : ftpstVM;
    return type;
}

// rfind searches back from " bytes)", so the nearest "(" is taken. For example "150 Opening data
// connection for a (1234 bytes)." gives "1234". The text is not checked for digits here; byteCount
// does that.
std::optional<std::string> announcedSize(const std::string& reply) {
    const auto end = reply.find(" bytes)");
    if (end == std::string::npos) return std::nullopt;
    const auto open = reply.rfind('(', end);
    if (open == std::string::npos) return std::nullopt;
    return reply.substr(open + 1, end - open - 1);
}

const char* replyStateName(ReplyState state) {
    switch (state) {
        case ReplyState::awaitingGreeting: return "awaitingGreeting";
        case ReplyState::afterUser: return "afterUser";
        case ReplyState::afterPass: return "afterPass";
        case ReplyState::afterAcct: return "afterAcct";
        case ReplyState::afterSyst: return "afterSyst";
        case ReplyState::afterLogInCwd: return "afterLogInCwd";
        case ReplyState::afterListPwd: return "afterListPwd";
        case ReplyState::afterListType: return "afterListType";
        case ReplyState::afterListPort: return "afterListPort";
        case ReplyState::afterPasvListPwd: return "afterPasvListPwd";
        case ReplyState::afterPasvListType: return "afterPasvListType";
        case ReplyState::afterListPasv: return "afterListPasv";
        case ReplyState::afterList: return "afterList";
        case ReplyState::afterRetrieveType: return "afterRetrieveType";
        case ReplyState::afterRetrievePort: return "afterRetrievePort";
        case ReplyState::afterRetr: return "afterRetr";
        case ReplyState::afterPasvRetrieveType: return "afterPasvRetrieveType";
        case ReplyState::afterRetrievePasv: return "afterRetrievePasv";
        case ReplyState::afterPasvRetr: return "afterPasvRetr";
        case ReplyState::afterStoreType: return "afterStoreType";
        case ReplyState::afterStorePort: return "afterStorePort";
        case ReplyState::afterStor: return "afterStor";
        case ReplyState::afterPasvStoreType: return "afterPasvStoreType";
        case ReplyState::afterStorePasv: return "afterStorePasv";
        case ReplyState::afterPasvStor: return "afterPasvStor";
        case ReplyState::afterPasvProbeType: return "afterPasvProbeType";
        case ReplyState::afterProbePasv: return "afterProbePasv";
        case ReplyState::afterSimpleCommand: return "afterSimpleCommand";
        case ReplyState::afterQuote: return "afterQuote";
        case ReplyState::afterQuit: return "afterQuit";
        case ReplyState::afterNoop: return "afterNoop";
        case ReplyState::idle: return "idle";
    }
    // Reached only when the value lies outside the listed enumerators, for example after a cast
    // from a raw number.
    return "unknown";
}

bool isLogInState(ReplyState state) {
    return state == ReplyState::awaitingGreeting || state == ReplyState::afterUser ||
           state == ReplyState::afterPass || state == ReplyState::afterAcct;
}

// Only spaces are trimmed, and only at the ends. " 1234 " gives 1234, while "12 34" gives -1
// because the inner blank is not a digit. Text that is empty or all blanks also gives -1.
std::int64_t byteCount(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return -1;
    const auto last = text.find_last_not_of(' ');
    const std::string digits = text.substr(first, last - first + 1);
    // Eighteen digits at most, 999999999999999999, stays below the int64 maximum, so value * 10
    // cannot overflow.
    if (digits.empty() || digits.size() > 18) return -1;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Without a closing quote, the rest of the reply after the first quote is returned. For example,
// the reply 257 "/pub" is current gives /pub.
std::string quotedDirectory(const std::string& reply) {
    const auto first = reply.find('"');
    if (first == std::string::npos) return {};
    const auto second = reply.find('"', first + 1);
    if (second == std::string::npos) return reply.substr(first + 1);
    return reply.substr(first + 1, second - first - 1);
}

// The outputs are written only on success, so on false the caller's address and port are left as
// they were.
bool parsePasvReply(const std::string& reply, std::string& address, std::uint16_t& port) {
    const auto open = reply.find('(');
    if (open == std::string::npos) return false;
    const auto close = reply.find(')', open);
    if (close == std::string::npos) return false;
    std::vector<long long> fields;
    std::string field;
    // The loop runs up to and including ')', so the last field is flushed there just like the ones
    // ended by commas.
    for (auto i = open + 1; i <= close; ++i) {
        const char c = reply[i];
        if (c == ',' || i == close) {
            // The three-digit cap keeps stoll far from overflow. An empty field, as in ",,", is
            // refused.
            if (field.empty() || field.size() > 3) return false;
            fields.push_back(std::stoll(field));
            field.clear();
        } else if (c >= '0' && c <= '9') {
            field += c;
        } else if (c != ' ') {
            return false;
        }
    }
    if (fields.size() != 6) return false;
    if (std::any_of(fields.begin(), fields.end(), [](long long v) { return v > 255; }))
        return false;
    address = std::to_string(fields[0]) + "." + std::to_string(fields[1]) + "." +
              std::to_string(fields[2]) + "." + std::to_string(fields[3]);
    // For "(192,168,1,2,19,137)" this gives 19*256+137 = 5001. The largest value, 255*256+255 =
    // 65535, still fits in uint16.
    port = static_cast<std::uint16_t>(fields[4] * 256 + fields[5]);
    return true;
}

std::string passiveTarget(const std::string& announced, const std::string& peer) {
    return peer.empty() ? announced : peer;
}

std::string portArgument(const std::string& dotted, std::uint16_t port) {
    std::string arg = dotted;
    std::replace(arg.begin(), arg.end(), '.', ',');
    return arg + "," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

std::string checkFileCommand(const std::string& dir) {
    // The root is handled separately so the line is "STOR /kestrel.chk" rather than one with a
    // doubled slash.
    if (dir == "/") return std::string("STOR /") + kCheckFileName;
    return "STOR " + dir + "/" + kCheckFileName;
}

bool hasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

}  // namespace kestrel
