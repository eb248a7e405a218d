// The road of an installed update agent, as the system tests drive it: an agent (StubAURoad_fixtures.py:
// the built stub with an agent's package whose update information lies on the local HTTP server) in a
// system run's program folder beside its settings file and the product stand-in; the served update
// information and update; a monitor window in the test that names itself by "/WM_MSG="; the agent's
// boxes answered through the window driver; its log, its settings and the server's log read back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HttpTestServer.h"
#include "InstalledAgent.h"
#include "SystemRun.h"
#include "MonitorWindow.h"
#include "WindowDriver.h"

namespace road {

constexpr char kInfoName[] = "Product.INFO";
constexpr char kOriginalName[] = "Product.original";
constexpr char kUpdateName[] = "ProductUpdate.exe";
constexpr char kSlowUpdateName[] = "ProductUpdateSlow.exe";  // its setup program runs for 8 seconds
constexpr char kInformName[] = "News.txt";
constexpr UINT kMonitorMsg = WM_USER + 0x77;
constexpr int kStampOffered = 42;

// A file that StubAURoad_fixtures.py wrote (build\fixtures\StubAURoad).
std::string Fixture(const std::string& name);

// What the served update information says (the update "ProductUpdate.exe" in the agent's served
// folder, version 6, stamp kStampOffered, the product "<Application Folder>\Product.exe").
struct Offer {
    int versionNew = 6;
    bool confirmDownload = false;
    bool confirmInstall = false;
    bool informFinish = false;
    bool restart = false;
    bool background = false;
    std::string method = "Using WM_CLOSE";
    std::string url;    // empty: the served folder's URL
    int64_t size = -1;  // -1: the update's real size
    bool announce = false;  // an announcement ("AutoInform" 1, "News.txt") instead of an update
    std::string updateFixture = kUpdateName;  // the fixture served as the update
    std::string name;       // the name under which the update or announcement is offered and served
                            // (empty: its own, "ProductUpdate.exe" or "News.txt")
};

// A monitor window of the test thread that records the agent's notifications.
class Monitor {
public:
    Monitor();
    ~Monitor();
    HWND Window() const;
    // "/WM_MSG=<window>:<message id>".
    std::string Switch() const;
    // Dispatches what has arrived, then gives every notification so far as "code:detail".
    std::vector<std::string> Notes();

private:
    std::unique_ptr<testing_support::MonitorWindow> window_;
};

class Road {
public:
    // name: the agent's name (a fixture agent), also the served folder "road_<name>".
    explicit Road(const std::string& name);

    testing_support::SystemRun& Run() { return *run_; }
    testing_support::InstalledAgent& Agent() { return *agent_; }
    testing_support::ServedFolder& Served() { return *served_; }
    std::string OriginalPath() const;
    std::string InfoPath() const;  // the agent's copy of the update information
    std::string ProductPath() const;

    // The settings file: [OriginalSetup] with "VersionOriginal" 5, "ProgramName", the extra lines, and
    // the product's folder, the boxes' looks and the agent's texts.
    void WriteOriginal(const std::string& extraLines, int probeInterval) const;
    int64_t OriginalValue(const std::string& key) const;  // -999 when missing
    // The update information text for an offer, and the served files (information, update or
    // announcement).
    std::string InfoText(const Offer& offer) const;
    void Serve(const Offer& offer) const;

    // Starts the product stand-in from the program folder and waits for its window; closeMs: in close
    // mode, how long it takes to end after WM_CLOSE.
    bool StartProduct(const std::string& mode = "close", int closeMs = 0);
    bool ProductRunning() const;

    // Runs the plain agent with arguments and waits for it to end; true when it ended with 0.
    bool Plain(const std::string& args);
    // Starts the agent ("/DELAY=0" and args) and waits for its copy's window; the copy's process id.
    DWORD Start(const std::string& args = "");
    DWORD CopyPid() const { return copyPid_; }
    HWND CopyWindow() const;
    // Sends a command to the copy's window; nullopt when it did not answer.
    std::optional<LRESULT> Command(uint32_t code, int32_t value) const;
    // Waits for a box of the copy.
    std::optional<testing_support::ForeignMsgBox> WaitBox(DWORD timeoutMs = 30000) const;
    // Answers the next box with the button; its text, or "" when no box came.
    std::string Answer(const std::string& button, DWORD timeoutMs = 30000) const;
    // Waits for the copy to end (after "/STOP=" or the countdown) and its file to go; false when it
    // did not.
    bool WaitCopyEnd(DWORD timeoutMs = 30000);
    // "/STOP=0" through the plain agent, declining any box that holds the step meanwhile, then
    // WaitCopyEnd.
    bool Stop();

    // The log's messages, without time stamp, thread id and indent; with the stamp when asked.
    std::vector<std::string> Log(bool withStamp = false) const;
    bool LogHas(const std::string& message) const;
    // The whole log, for the message of a failed expectation.
    std::string LogDump() const;
    // Waits until at least count messages begin with prefix; false after timeoutMs.
    bool WaitLog(const std::string& prefix, DWORD timeoutMs = 30000, size_t count = 1) const;
    size_t LogCount(const std::string& message) const;
    // The GET requests of a served file by the agent's downloads, and by its size queries.
    size_t DownloadGets(const std::string& name) const;
    size_t SizeQueries(const std::string& name) const;
    // The setup runs of the update (the Vizava stand-in's records).
    std::vector<testing_support::VizavaRun> SetupRuns() const;
    std::vector<testing_support::ProductStart> ProductStarts(size_t atLeast) const;
    // Entries of the TEMP folder and of the program folder (relative names).
    std::vector<std::string> TempEntries() const;
    bool InProgram(const std::string& name) const;

private:
    std::string name_;
    std::unique_ptr<testing_support::SystemRun> run_;
    std::unique_ptr<testing_support::InstalledAgent> agent_;
    std::unique_ptr<testing_support::ServedFolder> served_;
    testing_support::ProcessRef product_;
    testing_support::ProcessRef copy_;
    DWORD copyPid_ = 0;
};

// Runs every row (a name and its body) on a thread of its own and waits for all of them; each row's
// failures carry its name.
void SideBySide(const std::vector<std::pair<const char*, std::function<void()>>>& rows);

// Whether the run's TEMP holds a work folder ("SETUP_..."), and with withFile one whose entry ends in it.
bool HasWorkFolder(const Road& r, const std::string& withFile = "");

// Whether messages hold text (exactly), and the messages that begin with prefix.
bool Has(const std::vector<std::string>& messages, const std::string& text);
std::vector<std::string> Starting(const std::vector<std::string>& messages, const std::string& prefix);

} // namespace road
