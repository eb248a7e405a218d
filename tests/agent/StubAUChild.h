// The update agent's steps run for real, for the StubAU tests. A copy of the test program that carries
// a package (StubAU_fixtures.py: agent flags, information file "Prod.INFO", agent "Agent.exe", update
// token kToken) runs as the agent's X_ copy "X_Agent.exe" in a product folder "My Prod" of a system
// run; the test writes the settings and information files beside it. The copy runs one step
// (AU_OP: download, update, restart, inform, shutdown, shot: a check; AU_OFFLINE=1: without a
// connection) on a stand-in of the main window, answers the boxes and announcement windows that its
// step shows from a second thread as a user would (AU_ANSWERS; an answer "swap+X" first tries to put
// the file AU_SWAP_WITH in place of AU_SWAP_TARGET, as another program could, and reports how that
// went as "swap"; "close+X" first closes the agent's window, "stop+X" first sends it a stop), and
// reports what happened. Beside it
// stand traps for unquoted starts ("Program.exe" above the program folder, "My.exe" beside "My Prod")
// and a recorder as "Agent.exe", all copies of the Vizava stand-in.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "HttpTestServer.h"
#include "StandInRecord.h"
#include "SystemRun.h"

namespace stub_au_test {

// ---- The child's part ----------------------------------------------------------------------------

// Runs the step that the environment names when this process is such a child (it then never returns);
// nothing otherwise.
void RunAgentChildIfAsked();

// ---- The test's part ------------------------------------------------------------------------------

constexpr char kToken[] = "Tok-42";
constexpr char kAgentName[] = "Agent.exe";
constexpr char kRunningName[] = "X_Agent.exe";
constexpr char kInfoName[] = "Prod.INFO";
constexpr char kOriginalName[] = "Prod.original";
constexpr char kLogName[] = "X_Agent.log";

// A file of the fixture folder (build\fixtures\StubAU).
std::string FixturePath(const std::string& name);

// One box or announcement window that the step showed, as the answering thread saw it.
struct BoxSeen {
    std::string kind;   // "box" (the message box) or "inform" (the announcement window)
    std::string title;
    bool grey = false;  // its close command is disabled
    std::vector<std::string> buttons;  // captions without "&", left to right
    std::string text;   // the pane's text, line breaks as "\n"
    std::string answer; // what was done; "close!" when no answer was left for it
};

struct StepResult {
    long exitCode = -1;
    std::map<std::string, std::string> values;  // the child's report
    std::vector<BoxSeen> boxes;
    std::vector<std::string> notifications;     // "code:detail" in arrival order
    std::vector<std::string> debug;             // the debug lines of the step's process
    std::string Value(const std::string& key) const;
    // The debug lines that begin with the step's process id, without it.
    std::vector<std::string> DebugLines() const;
    // The report and the debug lines, for the message of a failed expectation.
    std::string Diagnostics() const;
};

// The report's ChildEnv helper: name=value pairs.
using testing_support::ChildEnv;

class AgentFolder {
public:
    // A system run with "My Prod" holding the agent copy, the traps and the recorder, and a settings
    // file with the captions and texts of the tests (more sections can be appended).
    explicit AgentFolder(const std::string& tag);

    testing_support::SystemRun& Run() { return run_; }
    const std::string& Prod() const { return prod_; }  // no trailing backslash
    std::string InProd(const std::string& name) const { return prod_ + "\\" + name; }
    std::string AgentPath() const { return InProd(kRunningName); }
    std::string InfoPath() const { return InProd(kInfoName); }
    std::string OriginalPath() const { return InProd(kOriginalName); }

    // The update information file ([NewSetup] and more, as given).
    void WriteInfo(const std::string& text) const;
    // Adds lines to the settings file's [AutoUpdate] section, or more sections after it.
    void AppendOriginal(const std::string& text) const;

    // Runs one step in the agent copy with the variables and answers; waits up to timeoutMs.
    StepResult RunStep(const std::string& op, const ChildEnv& env, const std::vector<std::string>& answers,
                       DWORD timeoutMs = 90000);

    // What the stand-ins recorded: the setup program of the update, the recorder under the agent's
    // name and the traps.
    std::vector<testing_support::VizavaRun> VizavaRunsAt(const std::string& exePath) const;
    std::vector<testing_support::VizavaRun> TrapRuns() const;
    // The log file's messages (each line without its time stamp, thread id and indent).
    std::vector<std::string> LogMessages() const;

private:
    testing_support::SystemRun run_;
    std::string prod_;
    int steps_ = 0;
};

// Whether a log message equals text.
bool HasMessage(const std::vector<std::string>& messages, const std::string& text);

// How many GET requests for the file name the served folder answered.
size_t Gets(const testing_support::ServedFolder& served, const std::string& name);

// ---- The update run -------------------------------------------------------------------------------

constexpr char kUpdateName[] = "upd.exe";
constexpr char kAllUnset[] = "|255|255|255|255|255|255|255|255|";

// The switches of the update information that the update run reads.
struct Switches {
    bool confirmDownload = false;       // RequestConfirmationBeforeDownload
    bool confirmDownloadForce = false;  // ...Force
    bool confirmInstall = false;        // RequestConfirmationBeforeInstall
    bool confirmInstallForce = false;   // ...Force
    bool informFinish = false;
    bool restart = false;
    bool background = false;
    std::string method = "Using WM_CLOSE";
    std::string runningProcess = "<Application Folder>\\Product.exe";
};
// The update information: update kUpdateName at url for "Widget Pro", version 200, with the switches.
std::string UpdateInfoText(const std::string& url, const Switches& switches);

// The product stand-in placed in folder and, when mode is given, started with that behaviour
// ("close", "noclose", "stubborn"; closeMs: in close mode, how long it takes to end after WM_CLOSE), its
// window up before the step begins.
class Product {
public:
    Product(AgentFolder& agent, const std::string& folder, const std::string& mode, int closeMs = 0);
    const std::string& Path() const { return path_; }
    bool Up() const { return window_ != nullptr; }
    bool Running() const { return process_.Valid() && process_.Running(); }
    // Every start of this product file, once at least expected of them are recorded (a start that the
    // step made as it ended records itself a moment later), or after a few seconds.
    std::vector<testing_support::ProductStart> Starts(size_t expected) const;

private:
    AgentFolder& agent_;
    std::string path_;
    testing_support::ProcessRef process_;
    HWND window_ = nullptr;
};

// The runs of the update's setup program (from a work folder in the run's TEMP).
std::vector<testing_support::VizavaRun> SetupRuns(AgentFolder& agent);

} // namespace stub_au_test
