// StubAU, update download and install: the agent's one download routine for its three kinds of file
// (the update information, the update, the announcement), the token test of a fetched update or
// announcement, the update run (questions, shutting the product down, the install through the setup
// run, the new version, the product's restart) and the agent's restart after a successful update.
//
// Every fetched file has one local path: the program's folder + the file-name part of its name. A name
// that the extraction would refuse, that names one of the agent's own files, or (for an update or an
// announcement) that names anything in the program's folder but an earlier fetch of its kind, is
// refused like a failed download. Updates and announcements arrive under a temporary name and take
// their own only when complete and carrying the running package's token; the update information
// replaces the last good file only when it is one. The update file goes after its install only while
// it is still the file that was fetched.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class TGFileInfo;

// A fetched file's size may differ from the size the update information announces by less than this
// (the check's size test, SizeMatches); the download brings no more than the announced size plus that.
constexpr int64_t kSizeTolerance = 100;

// What DownloadFileAU fetches.
constexpr uint8_t DownloadKind_Info = 1;    // the update information file, checked in memory
constexpr uint8_t DownloadKind_Update = 2;  // the update, a setup program with a package
constexpr uint8_t DownloadKind_Inform = 3;  // the announcement file

// Fetches fileName's file-name part from baseUrl (TestModeURL in test mode): from a local or network
// folder when the file is there, else over HTTP (never in test mode). True when a file of the kind
// arrived: the information file with a [NewSetup] section and no error page, an update or announcement
// with the running package's token. errText is emptied first and holds the download's error text.
// A wrong token, and a failed download when the information file asks for confirmation before
// downloading, are shown to the user.
bool DownloadFileAU(const std::string& baseUrl, const std::string& fileName, uint8_t kind, std::string& errText);
// DownloadFileAU of the update or the announcement on offer, in the download phase, the monitor told of
// its start and end.
bool DownloadOffered(const std::string& url, const std::string& name, uint8_t kind);
// Whether the file at path carries package's update token: an update (kind 2) in its package, an
// announcement (kind 3) in its record. False for any other kind and for a missing file.
bool SecretTokenMatches(const TGFileInfo& package, const std::string& path, uint8_t kind);
// The text of a fetched announcement file; "" when the file is larger than a download into memory may
// be (kMaxMemoryDownload), which no announcement is.
std::string ReadAnnouncementFile(const std::string& path);
// The main window's status line for a download of the kind, in the look of the agent's boxes.
void ShowDownloadLabel(uint8_t kind);
// One update run: asks as configured, downloads, shuts the product down, installs, records the new
// version and restarts the product when it ran before the shut-down and no longer runs once the
// install has ended (whatever its outcome). True when the install succeeded.
bool PerformAutoUpdate();
// Starts a fresh plain agent with the override list and ends this one. Does nothing once a stop has
// been asked for (IsStopAsked), and ends the successor again when a stop comes while it starts: the
// stop ends this agent without one.
void ReStartAutoUpdateExe();
// Called when the agent's message loop has ended, before its process ends: when a successor was
// started, takes the messages still queued, destroys the main window (so that a later stop is
// reported as not delivered to its sender) and ends the successor when a stop reached this agent
// after the successor's start.
void EndSuccessorOnStop();
// Whether a stop has been asked for: a stop countdown runs (StopCountdown 0 or more) or the message
// loop has been told to end.
bool IsStopAsked();
// What has reached the agent since its check began (the check's SetupRunScope, from its first question
// to the start of its update's setup program): a close request; a stop request, or the end of the
// message loop (a stop due in this very tick, or the window gone); either. Once given up, a check
// fetches no update or announcement, asks no further question and starts no install; a close also
// keeps the update information from being fetched. A countdown that was pending when the check began
// lets it run to its end (the run-once check that the plain agent asks for with "/TEST=").
bool IsCheckClosed();
bool IsCheckStopped();
bool IsCheckGivenUp();

// ---- Lines, texts and boxes of the agent's topics ----------------------------------------------------
// Kept out of line and free of exceptions, so that the steps that write them carry no clean-up for them.

// Debug line: the process id, then the parts. Never throws: a line that cannot be made is dropped.
void AgentNote(std::initializer_list<std::string_view> parts) noexcept;
void AgentNote(const char* text, std::string_view detail = {}) noexcept;
// Debug line " ==== " step number " ====".
void AgentCheckpoint(const char* step, const char* number) noexcept;
// Log line of the parts. Never throws (the log writer drops a line that it cannot write).
void AgentLog(std::initializer_list<std::string_view> parts) noexcept;
void AgentLog(const char* text, std::string_view detail = {}) noexcept;
// Runs step and gives its result; what it throws is written as an exception line under name and gives
// false.
bool RunCaught(const char* name, bool (*step)()) noexcept;
// The auto-update text id of the settings file, def when it has none.
std::string AgentText(const char* id, const char* def = "");
// The agent's boxes, in the look and with the captions of the settings file.
void ErrorBoxAU(intptr_t ownerMode, const std::string& text);
void AttentionBoxAU(intptr_t ownerMode, const std::string& text);
bool YesNoBoxAU(intptr_t ownerMode, const std::string& text);

// The local path of a fetched file of the kind: the program's folder + the file-name part of name;
// empty when that name is refused (also, for an update or announcement, when name is not a plain file
// name or something other than a file with the running package's token of that kind stands there).
std::string FetchedFilePath(const std::string& name, uint8_t kind);
// Whether the update information file at path holds a [NewSetup] section as the getters' INI reader
// reads it (any encoding and header form that it accepts; letter case ignored).
bool HoldsNewSetupSection(const std::string& path);

// ---- The running product ----------------------------------------------------------------------------

// The installed product's program file from the update information's running-process text (folder
// macros name the installed product's folders); empty when it is no existing local program.
std::string ResolveProductPath(const std::string& runningProcess);
// Whether a process runs the program file path (matched by its full path).
bool IsProductRunning(const std::string& path);

// How the update run met the product: 0 not running when the shut-down began, 1 running then, 2 was
// running and is gone. abandoned: the user cancelled the request to close it.
struct ProductShutDown {
    int state = 0;
    bool abandoned = false;
};
// How long a product asked to close or quit is waited for.
constexpr uint32_t kProductCloseWaitMs = 30000;
// Shuts the product at path down by the method (a "ShutDownMethod" text) and waits, pumping, for its
// end: up to closeWaitMs after asking it to close or quit, up to a second after the other methods (no
// wait for "Don't Shut Down"). An empty path (no usable program) is left alone, and so is the product
// once the check is given up (IsCheckGivenUp); a stop ends the asking and leaves at most a second of
// the wait.
ProductShutDown ShutDownProduct(const std::string& path, const std::string& method,
                                uint32_t closeWaitMs = kProductCloseWaitMs);
// Starts the product, its path quoted, with its window shown; false when it did not start.
bool StartProduct(const std::string& path);

// ---- Pure parts, open to the tests ------------------------------------------------------------------

// Appended to a fetched file's path while it arrives.
constexpr char kFetchTempSuffix[] = ".download";

// Whether a fetched file's name (a file-name part) is refused: it fails the extraction's safe-name rule,
// or it, or its temporary name, equals one of ownNames (letter case ignored).
bool IsRefusedFetchName(const std::string& fileName, const std::vector<std::string>& ownNames);

enum class ShutDownMethod { Other, MessageBox, Close, Quit, Terminate, DontShutDown };
// The method of a "ShutDownMethod" text, compared exactly: "Issue a Message Box", "Using WM_CLOSE",
// "Using WM_QUIT", "Using Terminate Process", "Don't Shut Down"; anything else is Other.
ShutDownMethod ParseShutDownMethod(const std::string& text);

// The product path that the running-process text (macros expanded) names, without looking at the
// disk: a ".exe" file given as an absolute drive path, or as a bare name taken in programFolder (with
// its trailing backslash). Blanks and one pair of quotes around the text are dropped. Empty for a
// relative path with folders, a UNC or rooted path, a URL, a stream name, quotes, wildcards, control
// characters or another extension.
std::string ProductPathFrom(const std::string& expanded, const std::string& programFolder);

// Every "PROG_NAME" (exact case) of text replaced by name.
std::string ReplaceProgName(const std::string& text, const std::string& name);

// The message after a failed update or announcement download: "s3" when it was aborted, else location,
// a blank line and "s4" for a drive or UNC location, "s5" for any other.
std::string DownloadFailureText(const std::string& location, bool aborted, const std::string& s3,
                                const std::string& s4, const std::string& s5);

// The fresh agent's command line: the quoted agent path, then " /_ZZ=99 /WAIT=10 /TRANSIENT=" and the
// override list.
std::string AgentRestartCommand(const std::string& agentPath, const std::string& transientList);
