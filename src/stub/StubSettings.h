// StubSettings: the two INI files beside the program and the agent state that goes with them.
// The settings file (<info base name>.original) records the installed version, the times of the last
// check and offer, the product's folders and shortcuts and the looks and texts of the agent's boxes;
// the update information file (<info file name>) describes the offered update. Both are read by name
// at every call, nothing is cached. The override bytes, the periodic-check switch and the agent phase
// live for one agent process.
// The file names come from the running package (g_OwnPackage); without a package, or when it names
// no information file, there is no settings file: getters give their defaults and writers do nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// ---- Settings file ----------------------------------------------------------------------------------

// The program's folder + the base name of the package's information file + ".original"; empty when
// there is no package or that base name is empty.
std::string GetOriginalFilePath();

// [OriginalSetup]: seconds timestamps and intervals (0 when missing or not a whole number).
int64_t GetProbeSecondsInterval();
int64_t GetProbeSecondsLast();
int64_t GetReAskSecondsInterval();
int64_t GetReAskSecondsLast();
// 32-bit keys keep the low 32 bits of the number stored.
int32_t GetVersionOriginal();
int32_t GetStampOriginal();
std::string GetProgramNameOriginal();
// [MsgBox]: the agent's boxes (charset 0, 8 points, "Tahoma", the default captions and buttons).
int32_t GetMsgBoxCharSet();
int32_t GetMsgBoxFontSize();
std::string GetMsgBoxFontName();
std::string GetMsgBoxBtnText();
std::string GetMsgBoxError();
std::string GetMsgBoxConfirm();
std::string GetMsgBoxAttention();
// [Directories] and [UnInstall] (empty when missing).
std::string GetTargetDir();
std::string GetSharedDir();
std::string GetAuxiliaryDir();
std::string GetStartUpLink();
std::string GetCheckforNewUpdateLink();
// [AutoUpdate]: the agent's text id ("s2" ... "s35"); def when missing or empty.
std::string GetAutoUpdateText(const std::string& id, const std::string& def);

// Writers of [OriginalSetup]; none reports a result. The ...Last writers also write the instant as
// "DD-MON-YYYY HH:NN:SS" under "__" + the key, in the same replacement of the file.
void SetProbeSecondsInterval(int64_t seconds);
void SetReAskSecondsInterval(int64_t seconds);
void SetProbeSecondsLast(int64_t seconds);
void SetReAskSecondsLast(int64_t seconds);
void SetVersionOriginal(int32_t version);
void SetStampOriginal(int32_t stamp);

// Writes keys into one section of an INI file whole or not at all. The system's writer rewrites the
// whole file and reports success even when the drive ran full halfway, so it writes into a copy
// beside the file, which is flushed and moved over the file in one step; on any failure the copy goes
// and the file stays as it was. Nothing is written when the drive has no room for the rewritten copy,
// or when the drive is full after it was written (the copy may be cut). A file that cannot be replaced
// because another program holds it open, or on a system without the one-step move, is written in
// place as the system's writer does it. fileName needs its folder; true when every key was written.
using IniKeys = std::vector<std::pair<std::string, std::string>>;
bool WriteIniKeysWhole(const std::string& fileName, const std::string& section, const IniKeys& keys);

// ---- Agent overrides, periodic checks, phase ----------------------------------------------------------

// The eight override bytes: 255 (the start value) leaves the decision to the information file, 1 means
// true, any other value false. Each setter takes the low byte of what a monitor program sent.
void SetAskBeforeCheck(uint8_t value);
void SetRequestConfirmationBeforeDownload(uint8_t value);
void SetRequestConfirmationBeforeInstall(uint8_t value);
void SetBackgroundUpdate(uint8_t value);
void SetInformFinish(uint8_t value);
void SetRestartProcess(uint8_t value);
// The bytes as "|b0|b1|...|b7|" in decimal, the form handed to the next agent process.
std::string BuildTransientList();
// Sets byte k to the low byte of item k (0..7) of list; an empty, missing or non-numeric item leaves
// the byte as it is.
void ParseTransientList(const std::string& list);

// Whether the update schedule checks periodically (on at start).
bool GetProbingEnabled();
void SetProbingEnabled(bool on);

// What the agent is doing, for a monitor program.
constexpr int AUPhase_Idle = 0;
constexpr int AUPhase_InfoDownload = 1;
constexpr int AUPhase_UpdateDownload = 2;  // the update or the announcement
constexpr int AUPhase_Install = 3;
int GetAUPhase();
void SetAUPhase(int phase);

// ---- Update information file ------------------------------------------------------------------------

// The program's folder + the file-name part of the package's information file name; empty when there
// is no package or no such name.
std::string GetInfoFilePath();

// [NewSetup]. Texts are empty and numbers 0 when missing; a flag is true only for the value "1".
// The overridable flags answer from their override byte when it is set, without reading the file.
std::string GetDownloadURL_UPDATE();
std::string GetNameOfUpdateFile();
int32_t GetSizeOfUpdateFile();
bool GetRequestConfirmationBeforeDownload();
bool GetRequestConfirmationBeforeDownloadForce();
bool GetRequestConfirmationBeforeInstall();
bool GetRequestConfirmationBeforeInstallForce();
bool GetBackgroundUpdate();
std::string GetShutDownMethod();
bool GetRestartProcess();
bool GetInformFinish();
std::string GetRunningProcess();
std::string GetProgramNameNew();
int32_t GetVersionNew();
int32_t GetStampNew();
std::string GetValidVersions();
bool GetRemoveStartUpShortcut();
bool GetRemoveCheckForNewUpdateShortcut();
// [General] "AutoInform" read as a 64-bit number: true exactly when it is 1 (an announcement).
bool GetAutoInform();
// [AutoInform]: the announcement (window 360 by 360 pixels when missing).
std::string GetDownloadURL_INFORM();
std::string GetNameOfInformFile();
int32_t GetSizeOfInformFile();
int32_t GetAutoInformW();
int32_t GetAutoInformH();

// True exactly when the override byte AskBeforeCheck is 1; no file has a key for it.
bool GetAskBeforeCheck();
