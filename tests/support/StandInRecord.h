// Reads what the system tests' stand-in programs recorded (tests/system/standins): the Vizava.exe
// stand-in that the stub starts, and the product stand-in that the update agent shuts down and
// restarts. A record file holds blocks: a line "[kind]" followed by "key=value" lines.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// The built stand-ins (build\fixtures\standins).
std::string VizavaStandInPath();   // Vizava.exe
std::string ProductStandInPath();  // Product.exe

// Settings file that a Vizava.exe stand-in reads beside itself, and its text for a list of options
// (key, value), e.g. {{"exit", "3"}, {"atom", "keep"}, {"marker", "stale"}}.
constexpr char kVizavaSettingsName[] = "Vizava.settings";
std::string VizavaSettingsText(const std::vector<std::pair<std::string, std::string>>& options);

struct RecordBlock {
    std::string kind;
    std::vector<std::pair<std::string, std::string>> lines;

    std::string Get(const std::string& key, const std::string& fallback = "") const;  // first value
    std::vector<std::string> All(const std::string& key) const;
    bool Has(const std::string& key) const;
};

// Every block of a record file in file order (none when the file is missing).
std::vector<RecordBlock> ReadRecordBlocks(const std::string& path);

// One start of the Vizava.exe stand-in.
struct VizavaRun {
    DWORD pid = 0;
    DWORD tid = 0;                   // the thread that recorded
    std::string commandLine;         // as the process got it
    std::vector<std::string> args;   // split at blanks outside quotes, quotes removed, program left out
    std::string workDir;             // its current folder at start
    std::string exePath;
    std::string show;                // the show command it was started with ("0", "5" ...), "none" if not set
    std::string temp;                // its GetTempPath
    std::vector<std::string> files;  // the names beside it (folders with a trailing "\"), sorted
    std::string thId;                // value of "/TH_ID=", empty when missing
    std::string atom;                // "found", "missing", or "none" (no token)
    bool atomDeleted = false;
    std::string marker;              // from its settings
    std::string copyTo;              // where it copied the named file ("" when not asked)
    bool copyOk = false;
    DWORD dialogPid = 0;             // the helper holding the dialog window, 0 when none
    bool ended = false;              // it wrote its end (exit or crash)
    std::vector<std::string> filesAtEnd;  // the names beside it when it ended, as files
    bool crashed = false;
    unsigned long exitCode = 0;      // valid when ended and not crashed
    RecordBlock raw;                 // the start block as written

    // How many arguments begin with prefix (letter case ignored), e.g. "/OriginExe=".
    int CountArgs(const std::string& prefix) const;
    // The value of the first argument "prefix..." (letter case ignored), or nullopt.
    std::optional<std::string> ArgValue(const std::string& prefix) const;
};
std::vector<VizavaRun> ReadVizavaRuns(const std::string& path);

// One start of the product stand-in and what reached it later.
struct ProductStart {
    DWORD pid = 0;
    std::string commandLine, workDir, exePath, show, caption, mode;
    // Later events in order: "close:closing", "close:ignored", "quit:ending", "quit:ignored", "end".
    std::vector<std::string> events;
    bool Ended() const;
};
std::vector<ProductStart> ReadProductStarts(const std::string& path);

} // namespace testing_support
