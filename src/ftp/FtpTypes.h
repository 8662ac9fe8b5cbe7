// Enumerations of the FTP client and the small pure functions its reply handling is built on
// (reply parsing, server classification, error mapping). No state, no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrel {

enum FtpInfo {
    fiConnected = 0,
    fiDisconnected = 1,
    fiResolving = 2,
    fiResolved = 3,
    fiReplyText = 4,
    fiCommandSent = 5,
    fiBusy = 6,
    fiProgress = 7,
    fiReserved8 = 8,
    fiTransferDone = 9,
    fiListingReady = 10,
    fiLoggedIn = 11,
    fiFileSize = 12,
    fiCommandFailed = 13,
    fiListingLine = 14,
    fiReserved15 = 15,
    fiReserved16 = 16,
    fiReserved17 = 17,
    fiReserved18 = 18,
    fiOperationDone = 19,
    fiQuoteFailed = 20,
    fiTrace = 21,
};

enum FtpError {
    feNone = 0,
    feWinsockNotInitialised = 1,
    feNetworkDown = 2,
    feInvalidAddress = 3,
    feInternal = 4,
    feWinsockGeneral = 5,
    feConnectionAborted = 6,
    feConnectionReset = 7,
    feConnectTimeout = 8,
    feOutOfSockets = 9,
    feNetworkUnreachable = 10,
    feAddressNotAvailable = 11,
    feConnectionRefused = 12,
    feProtocol = 13,
    feCanceled = 14,
    feUnknown = 15,
    feHostNotFound = 16,
    fePrematureDisconnect = 17,
    feHostUnreachable = 18,
    feNoServer = 19,
    feBadUrl = 20,
    feFileOpen = 21,
    feFileWrite = 22,
    feFileRead = 23,
    feFileNotFound = 24,
    feTimeout = 25,
    feServerDown = 26,
    feAccessDenied = 27,
    feDataError = 28,
    feUploadFileOpen = 29,
};

enum TFTPmarlinInfoNeeded { niServer = 0, niUser = 1, niPassword = 2, niAccount = 3 };

enum TFTPmarlinServerType {
    ftpstDefault = 0,
    ftpstAutoDetect = 1,
    ftpstUNIX = 2,
    ftpstULTRIX = 3,
    ftpstU5000 = 4,
    ftpstSINTFTPmarlinD = 5,
    ftpstVmsMultinet = 6,
    ftpstVmsUcx = 7,
    ftpstMVS = 8,
    ftpstMacFtpd = 9,
    ftpstClix = 10,
    ftpstQVT = 11,
    ftpstNCSA = 12,
    ftpstChameleon = 13,
    ftpstVM = 14,
    ftpstVMVPS = 15,
    ftpstWINDOWS = 16,
};

enum TTransferType { BinaryTransfer = 0, AsciiTransfer = 1 };

// Which reply the client waits for: the command it last sent, within the operation under way.
// "after X" means X has been sent and its reply decides the next step.
enum class ReplyState : std::uint8_t {
    awaitingGreeting,
    // Log-in
    afterUser,
    afterPass,
    afterAcct,
    afterSyst,
    afterLogInCwd,  // entering InitialDirectory
    // Listing, active and passive
    afterListPwd,
    afterListType,
    afterListPort,
    afterPasvListPwd,
    afterPasvListType,
    afterListPasv,
    afterList,  // both modes
    // Retrieve
    afterRetrieveType,
    afterRetrievePort,
    afterRetr,
    afterPasvRetrieveType,
    afterRetrievePasv,
    afterPasvRetr,
    // Store (and the active clock probe, which shares the store's states)
    afterStoreType,
    afterStorePort,
    afterStor,
    afterPasvStoreType,
    afterStorePasv,
    afterPasvStor,  // also the passive probe's STOR
    afterPasvProbeType,
    afterProbePasv,
    // One-command operations
    afterSimpleCommand,  // CWD, MKD, RMD, DELE
    afterQuote,
    afterQuit,
    afterNoop,
    idle,  // no operation: replies are ignored
};

// The name of a state, for the trace log.
const char* replyStateName(ReplyState state);

// The states of the log-in before SYST: a refusal there ends the session.
bool isLogInState(ReplyState state);

// The event that ends the running operation, raised from the completion message.
enum class Completion : std::uint8_t {
    none,
    loggedIn,
    directoryChanged,
    directoryCreated,
    directoryDeleted,
    fileDeleted,
    fileReceived,
    fileStored,
    listingDone,
    commandIssued,
    checkFileSent,
};

// The probe file the clock probe uploads: name and its 30 bytes.
inline constexpr const char* kCheckFileName = "kestrel.chk";
inline constexpr const char* kCheckFileText = "Kestrel date/time check file\r\n";

// The FtpError for a Winsock number (feNone for 0). `internal` tells the numbers that count as
// an internal communication error, whose code the client keeps in DataErrorCode.
FtpError ftpErrorFromWinsock(int code, bool* internal = nullptr);

// The server type for an upper-cased SYST text; the last matching word wins.
TFTPmarlinServerType classifySystem(const std::string& systemType);

// The size a 1xx RETR reply announces: the text between the "(" and " bytes)".
std::optional<std::string> announcedSize(const std::string& reply);

// The byte count an announced size gives: a plain decimal number (blanks around it allowed),
// else -1, so that a size the client cannot read is never held against a transfer.
std::int64_t byteCount(const std::string& text);

// The text between the first double quote of a PWD reply and the next one; empty without.
std::string quotedDirectory(const std::string& reply);

// A 227 reply's address and port. False when the fields are missing, not decimal numbers or
// out of range. Blanks inside the fields are ignored.
bool parsePasvReply(const std::string& reply, std::string& address, std::uint16_t& port);

// The address to open a passive data connection to: the control connection's peer. A server
// behind NAT announces its inside address, and a hostile one could point the client at any
// other host; the announced address is used only when the peer is unknown (empty).
std::string passiveTarget(const std::string& announced, const std::string& peer);

// "h1,h2,h3,h4,p1,p2" for PORT.
std::string portArgument(const std::string& dotted, std::uint16_t port);

// "STOR /kestrel.chk" for "/", else "STOR " + dir + "/kestrel.chk" (no slash is removed).
std::string checkFileCommand(const std::string& dir);

// True when text holds a CR or LF and so must never become a command line.
bool hasLineBreak(const std::string& text);

}  // namespace kestrel
