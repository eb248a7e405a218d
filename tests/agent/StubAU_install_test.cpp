// The install, the product's shut-down and restart, and the agent's restart for real: a copy of this
// program carrying an agent's package runs as the agent in "My Prod" (StubAUChild.h), installs the
// update (the built stub with the Vizava stand-in) from the local HTTP server, shuts the product
// stand-in down by each method, records the version and starts the product and itself again; traps
// beside the folders with blanks catch every unquoted start.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HttpTestServer.h"
#include "StubAUChild.h"
#include "SystemRun.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;
using namespace stub_au_test;

namespace {

// Drives the agent's update, shutdown and restart steps in a child process and checks the results
// from outside: the setup runs recorded by SetupRuns, the product's starts and the events its
// window received, the recorded version, the served requests, leftover files and folders, and the
// log and debug lines. Each test prepares an AgentFolder, usually a ServedFolder holding an update
// fixture under kUpdateName, an information file from UpdateInfoText and Switches, and often a
// running Product. It then calls RunStep with environment variables such as AU_PRODUCT,
// AU_CLOSE_WAIT_MS, AU_STOP or AU_SWAP_TARGET, and with scripted box answers such as "stop+Yes" or
// "swap+kill+OK". Product::Starts is passed the number of starts each case expects, and TrapRuns
// is checked to be empty after the step.
TEST(StubAUInstall, TheInstallRunsTheUpdateAndRecordsTheVersion)
{
    // Both runs expect the same outcome except the setup run's show state: 0 (hidden) in the
    // background, 5 (shown) in the foreground.
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background update" : "update in the foreground");
        AgentFolder agent("inst");
        ServedFolder served("au");
        ASSERT_TRUE(served.PutCopy(kUpdateName, FixturePath("update.exe")));
        Switches s;
        s.background = background;
        agent.WriteInfo(UpdateInfoText(served.Url(), s));
        // In mode "close" the product ends on WM_CLOSE, as the expected events close:closing then
        // end show.
        const Product product(agent, agent.Prod(), "close");
        ASSERT_TRUE(product.Up());

        const StepResult r = agent.RunStep("update", {}, {});
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        EXPECT_EQ(r.Value("result"), "1") << r.Diagnostics();
        EXPECT_TRUE(r.boxes.empty());

        const std::vector<VizavaRun> runs = SetupRuns(agent);
        ASSERT_EQ(runs.size(), 1u);
        const VizavaRun& v = runs[0];
        // Cuts the setup program's own path at the last backslash to get its work folder. The
        // folder must lie in TempDir under the prefix SETUP_ and be gone once the install ends.
        const std::string workFolder = v.exePath.substr(0, v.exePath.rfind('\\'));
        // The expected command line: the quoted executable, the quoted original information file,
        // /TH_ID copied from the run itself because its value varies, the agent's quoted path as
        // /OriginExe, and finally /AutoUpdateProg.
        EXPECT_EQ(v.commandLine, "\"" + workFolder + "\\Vizava.exe\" /OriginalInfoFile=\"" + agent.InfoPath() +
                                     "\" /TH_ID=" + v.thId + " /OriginExe=\"" + agent.AgentPath() +
                                     "\" /AutoUpdateProg");
        EXPECT_EQ(v.ArgValue("/OriginalInfoFile="), agent.InfoPath());
        EXPECT_EQ(v.show, background ? "0" : "5");
        EXPECT_EQ(v.atom, "found");
        EXPECT_TRUE(StartsWithText(agent.Run().TempDir() + "\\SETUP_", workFolder, true)) << workFolder;
        EXPECT_FALSE(DirExists(workFolder)) << "the work folder goes after the install";
        EXPECT_FALSE(FileExists(agent.InProd(kUpdateName))) << "the update goes after the install";
        EXPECT_EQ(r.Value("version"), "200");
        // 42:1 and 42:2 follow the 41 pair when an install runs; the inform tests expect only the
        // 41 pair.
        EXPECT_EQ(r.notifications, (std::vector<std::string>{"41:1", "41:2", "42:1", "42:2"}));
        EXPECT_EQ(r.Value("phase"), "3");

        // Switches leaves restart off here, so the only start is the one the test itself made.
        const std::vector<ProductStart> starts = product.Starts(1);
        ASSERT_EQ(starts.size(), 1u) << "RestartProcess is off: the product is not started again";
        EXPECT_EQ(starts[0].events, (std::vector<std::string>{"close:closing", "end"}));

        const std::vector<std::string> log = agent.LogMessages();
        // Each line must appear somewhere in the log. The download start line joins url and file
        // with a backslash and the end line with a slash, so both forms are expected.
        for (const std::string& line :
             {std::string("PerformAutoUpdate() - START"), std::string("TestMode=FALSE"),
              "Download START: " + served.Url() + "\\" + kUpdateName,
              "Download END:   " + served.Url() + "/" + kUpdateName,
              "Shut Down Process() - START  (" + product.Path() + ")  Method: Using WM_CLOSE",
              std::string("Shut Down Process() - END"), std::string("PerformAutoUpdate() - END    Result=TRUE")})
            EXPECT_TRUE(HasMessage(log, line)) << line;
        EXPECT_EQ(log.back(), "PerformAutoUpdate() - END    Result=TRUE");
        EXPECT_TRUE(agent.TrapRuns().empty());

        std::vector<std::string> checkpoints;
        for (const std::string& line : r.DebugLines())
            if (line.rfind(" ==== PerformAutoUpdate-", 0) == 0)
                checkpoints.push_back(line);
        std::vector<std::string> expected;
        // Checkpoints 4 through 13, ten in all, must appear in this order, with no other line of
        // that prefix.
        for (int n = 4; n <= 13; ++n)
            expected.push_back(" ==== PerformAutoUpdate-" + std::to_string(n) + " ====");
        EXPECT_EQ(checkpoints, expected);
        const std::vector<std::string> debug = r.DebugLines();
        EXPECT_NE(std::find(debug.begin(), debug.end(), " DownloadFileAU: " + served.Url() + "\\" + kUpdateName),
                  debug.end());
        EXPECT_NE(std::find(debug.begin(), debug.end(), " FALSE TRUE >" + product.Path() + "<"), debug.end())
            << "the restart decision, the answer and the product";
    }
}

TEST(StubAUInstall, TheInstallFollowsWhenTheProductDoesNotStop)
{
    AgentFolder agent("stub");
    ServedFolder served("au");
    ASSERT_TRUE(served.PutCopy(kUpdateName, FixturePath("update.exe")));
    Switches s;
    // Restart is on, yet only one start is expected, because the product never stopped.
    s.restart = true;
    agent.WriteInfo(UpdateInfoText(served.Url(), s));
    // In mode "noclose" the product receives WM_CLOSE and stays running, recorded as
    // close:ignored.
    const Product product(agent, agent.Prod(), "noclose");
    ASSERT_TRUE(product.Up());

    const StepResult r = agent.RunStep("update", {}, {});
    ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
    EXPECT_EQ(r.Value("result"), "1") << r.Diagnostics();
    // The install goes ahead even though the product is still running.
    EXPECT_EQ(SetupRuns(agent).size(), 1u);
    EXPECT_EQ(r.Value("version"), "200");
    EXPECT_TRUE(product.Running()) << "the product ignored WM_CLOSE";
    const std::vector<ProductStart> starts = product.Starts(1);
    ASSERT_EQ(starts.size(), 1u) << "a product that never stopped is not started again";
    EXPECT_EQ(starts[0].events, std::vector<std::string>{"close:ignored"});
}

TEST(StubAUInstall, AFailedInstallKeepsTheVersionAndStartsTheStoppedProductWithoutAsking)
{
    AgentFolder agent("fail");
    ServedFolder served("au");
    // update_fail.exe is the fixture whose setup run fails, so the result is 0 and the version
    // stays at 100.
    ASSERT_TRUE(served.PutCopy(kUpdateName, FixturePath("update_fail.exe")));
    Switches s;
    // informFinish and restart are both on, to show that a failure suppresses the final box but
    // still brings the stopped product back.
    s.informFinish = true;
    s.restart = true;
    agent.WriteInfo(UpdateInfoText(served.Url(), s));
    const Product product(agent, agent.Prod(), "close");
    ASSERT_TRUE(product.Up());

    const StepResult r = agent.RunStep("update", {}, {});
    ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
    EXPECT_EQ(r.Value("result"), "0") << r.Diagnostics();
    EXPECT_TRUE(r.boxes.empty()) << "no final box after a failed install";
    ASSERT_EQ(SetupRuns(agent).size(), 1u);
    EXPECT_EQ(SetupRuns(agent)[0].atom, "found");
    // The atom was found but not deleted; the last test relies on atomDeleted being true to tell
    // the checked update apart from update_fail.exe.
    EXPECT_FALSE(SetupRuns(agent)[0].atomDeleted);
    EXPECT_EQ(r.Value("version"), "100");
    EXPECT_FALSE(FileExists(agent.InProd(kUpdateName)));

    const std::vector<ProductStart> starts = product.Starts(2);
    ASSERT_EQ(starts.size(), 2u) << "stopped for the update, started again";
    // The product comes back with only its quoted path on the command line, shown with 5.
    EXPECT_EQ(starts[1].commandLine, "\"" + product.Path() + "\"");
    EXPECT_EQ(starts[1].show, "5");
    EXPECT_TRUE(agent.TrapRuns().empty());
    EXPECT_TRUE(HasMessage(agent.LogMessages(), "PerformAutoUpdate() - END    Result=FALSE"));
}

// The wait after asking the product to close or quit, shortened for the tables (the agent's own is
// kProductCloseWaitMs; the road tests run it).
constexpr int kCloseWaitMs = 2000;

// One row per shut-down method and product behaviour. state is what the shutdown step reports. In
// the rows, 0 means no matching product ran or nothing was touched, 1 means the product was left
// running, and 2 means it stopped. The test sets AU_RESTART from state 2, so every stopped product
// is expected to start again.
struct ShutCase {
    const char* what;
    std::string method;
    std::string mode;            // the product's behaviour; "" not running
    std::string runningProcess;  // the update information's text
    bool elsewhere;              // the product runs from another folder than the one named
    // Scripted box answers; the row "asked until the user closed it" pairs "kill+OK" with state 2.
    std::vector<std::string> answers;
    int state;
    // True only in the row where the message box is cancelled.
    bool abandoned;
    std::vector<std::string> events;  // what reached the running product
    int minMs, maxMs;                 // the time the shut-down took (kCloseWaitMs after asking to close or
                                      // quit, about a second after the other methods)
    int boxes;                        // "Close Product.exe first." boxes
};

TEST(StubAUInstall, ShutDownMethodsAgainstTheProductsBehaviours)
{
    // The setting uses the <Application Folder> placeholder. The bare-name row expects the same
    // outcome, so both must resolve to the program's folder.
    const std::string app = "<Application Folder>\\Product.exe";
    const std::vector<std::string> none;
    const std::vector<std::string> closed = {"close:closing", "end"};
    // Timings: an ignored close or quit needs at least 1950 ms, just under kCloseWaitMs. An empty
    // method waits at least 950 ms, and so does one that differs only in letter case. "Don't Shut
    // Down" and a path carrying arguments must return within 500 ms. Message-box rows allow 60 s
    // for the scripted answers.
    const ShutCase cases[] = {
        {"WM_CLOSE to a product that closes", "Using WM_CLOSE", "close", app, false, {}, 2, false, closed, 0, 3000, 0},
        {"WM_CLOSE to a product that ignores it", "Using WM_CLOSE", "noclose", app, false, {}, 1, false,
         {"close:ignored"}, 1950, 4000, 0},
        {"WM_QUIT to a product that ignores WM_CLOSE", "Using WM_QUIT", "noclose", app, false, {}, 2, false,
         {"quit:ending", "end"}, 0, 3000, 0},
        {"WM_QUIT to a stubborn product", "Using WM_QUIT", "stubborn", app, false, {}, 1, false, {"quit:ignored"}, 1950,
         4000, 0},
        {"termination of a stubborn product", "Using Terminate Process", "stubborn", app, false, {}, 2, false, none, 0,
         3000, 0},
        {"Don't Shut Down: no wait", "Don't Shut Down", "close", app, false, {}, 1, false, none, 0, 500, 0},
        {"a method differing in letter case does nothing, but waits", "using wm_close", "close", app, false, {}, 1,
         false, none, 950, 3000, 0},
        {"no method does nothing, but waits", "", "close", app, false, {}, 1, false, none, 950, 3000, 0},
        {"product not running", "Using WM_CLOSE", "", app, false, {}, 0, false, none, 0, 3000, 0},
        {"a bare name is taken in the program's folder", "Using WM_CLOSE", "close", "Product.exe", false, {}, 2, false,
         closed, 0, 3000, 0},
        {"a command line is no product path: nothing is touched", "Using WM_CLOSE", "close", "\"" + app + "\" /quit",
         false, {}, 0, false, none, 0, 500, 0},
        {"a product of the same name elsewhere is left alone", "Using Terminate Process", "close", app, true, {}, 0,
         false, none, 0, 3000, 0},
        {"asked until the user closed it", "Issue a Message Box", "close", app, false, {"OK", "kill+OK"}, 2, false,
         none, 0, 60000, 2},
        {"asked, then cancelled: the product is untouched", "Issue a Message Box", "close", app, false,
         {"OK", "Cancel"}, 1, true, none, 0, 60000, 2},
        {"no box for a product that does not run", "Issue a Message Box", "", app, false, {}, 0, false, none, 0, 3000, 0},
    };
    for (const ShutCase& c : cases) {
        SCOPED_TRACE(c.what);
        AgentFolder agent("shut");
        Switches s;
        s.method = c.method;
        s.runningProcess = c.runningProcess;
        // Port 1 is never fetched; only the shutdown step runs here.
        agent.WriteInfo(UpdateInfoText("http://127.0.0.1:1/unused", s));
        const std::string named = agent.InProd("Product.exe");
        // A copy of the product always sits at the named path. In the elsewhere row, a file of the
        // same name exists there while the running product is in Other Dir. The named path is also
        // the one a restart is expected to start.
        CopyFileA(ProductStandInPath().c_str(), named.c_str(), FALSE);
        const Product product(agent, c.elsewhere ? agent.Run().ProgramDir() + "\\Other Dir" : agent.Prod(), c.mode);
        // Up must be true exactly when a mode is given; an empty mode leaves the product not
        // started.
        ASSERT_EQ(product.Up(), !c.mode.empty());

        const bool restart = c.state == 2;
        const StepResult r = agent.RunStep("shutdown",
                                           {{"AU_RESTART", restart ? "1" : "0"},
                                            {"AU_PRODUCT", product.Path()},
                                            {"AU_CLOSE_WAIT_MS", std::to_string(kCloseWaitMs)}},
                                           c.answers);
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        EXPECT_EQ(r.Value("state"), std::to_string(c.state));
        EXPECT_EQ(r.Value("abandoned"), c.abandoned ? "1" : "0");
        // A missing or unreadable elapsedMs becomes -1, which fails every minimum of 0 or more.
        const int elapsed = static_cast<int>(TextToInt64Def(r.Value("elapsedMs"), -1));
        EXPECT_GE(elapsed, c.minMs);
        EXPECT_LE(elapsed, c.maxMs);
        ASSERT_EQ(r.boxes.size(), static_cast<size_t>(c.boxes));
        if (c.boxes > 0) {
            const std::vector<std::string> debug = r.DebugLines();
            // The box text comes from setting s1, which the debug output prints between " s1=" and
            // "<".
            EXPECT_NE(std::find(debug.begin(), debug.end(), " s1=Close Product.exe first.<"), debug.end());
        }
        for (const BoxSeen& box : r.boxes) {
            EXPECT_EQ(box.title, "Att Cap");
            EXPECT_EQ(box.text, "Att Cap\n\nClose Product.exe first.\n");
            EXPECT_EQ(box.buttons, (std::vector<std::string>{"OK", "Cancel"}));
        }

        // The expected start count is 0 when the product was never started, 2 when it must come
        // back, and 1 otherwise.
        const std::vector<ProductStart> starts = product.Starts(c.mode.empty() ? 0 : restart ? 2 : 1);
        if (c.mode.empty()) {
            EXPECT_TRUE(starts.empty());
            continue;
        }
        ASSERT_EQ(starts.size(), restart ? 2u : 1u);
        EXPECT_EQ(starts[0].events, c.events);
        // The product should still be alive when it was left (state 1), or when it ran but was
        // untouched (state 0 with a mode).
        EXPECT_EQ(product.Running(), c.state == 1 || (c.state == 0 && !c.mode.empty()));
        if (restart) {
            // The restart runs the path named in the settings, not the path the stopped product
            // ran from.
            EXPECT_EQ(starts[1].exePath, named);
            EXPECT_EQ(starts[1].commandLine, "\"" + named + "\"");
            EXPECT_EQ(starts[1].show, "5");
        }
        EXPECT_TRUE(agent.TrapRuns().empty());
    }
}

TEST(StubAUInstall, TheAgentRestartsUnderItsNameUnlessAStopIsPending)
{
    // Only StopCountdown -1, with the loop still running and no late stop, lets the successor both
    // start and replace this agent. A stop 300 ms in lets it start but ends it, and 0, 1 and 5
    // prevent the start entirely.
    struct Case {
        int stop;
        bool loopEnded;    // a stop already ended the message loop in this tick
        int stopAfterMs;   // a stop (countdown 0) arrives this long after the step began; 0 none
        bool starts;       // a successor is started
        bool replaced;     // ... and this agent ends for it
    } const cases[] = {{-1, false, 0, true, true},  {0, false, 0, false, false}, {1, false, 0, false, false},
                       {5, false, 0, false, false}, {-1, true, 0, false, false}, {-1, false, 300, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("StopCountdown " + std::to_string(c.stop) + (c.loopEnded ? ", loop ended" : "") +
                     (c.stopAfterMs ? ", a stop while the successor starts" : ""));
        AgentFolder agent("rest");
        // An empty [NewSetup] section is all the restart step needs here.
        agent.WriteInfo("[NewSetup]\r\n");
        // The successor (the recorder under the agent's name) stays a while, as a plain agent waits.
        WriteBytes(agent.InProd("Vizava.settings"), "run_ms=4000\r\n");
        // Passed as AU_OVERRIDES and expected back verbatim after /TRANSIENT= on the successor's
        // command line.
        const std::string overrides = "|255|1|0|255|255|255|255|7|";
        ChildEnv env = {{"AU_STOP", std::to_string(c.stop)},
                        {"AU_LOOP_ENDED", c.loopEnded ? "1" : "0"},
                        {"AU_OVERRIDES", overrides}};
        if (c.stopAfterMs)
            env.push_back({"AU_STOP_AFTER_MS", std::to_string(c.stopAfterMs)});
        const StepResult r = agent.RunStep("restart", env, {});
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        // The expected successor command: the agent's quoted path in the product folder, then
        // /_ZZ=99, /WAIT=10 and the overrides.
        const std::string command = "\"" + agent.InProd(kAgentName) + "\" /_ZZ=99 /WAIT=10 /TRANSIENT=" + overrides;
        std::vector<VizavaRun> runs;
        // Polls up to 50 times at 100 ms (about five seconds) until the expected run count
        // appears. When none is expected, size() < 0u is false at once, so the check is made right
        // away after a single read.
        for (int i = 0; i < 50 && (runs = agent.VizavaRunsAt(agent.InProd(kAgentName))).size() < (c.starts ? 1u : 0u);
             ++i)
            Sleep(100);
        EXPECT_EQ(runs.size(), c.starts ? 1u : 0u);
        // Leaves this row on a count mismatch, because the checks below index runs[0].
        if (runs.size() != (c.starts ? 1u : 0u))
            continue;
        // destroyPosts is 1 only when the agent posted WM_DESTROY to itself to end in favour of
        // its successor, matching the log line below.
        EXPECT_EQ(r.Value("destroyPosts"), c.replaced ? "1" : "0");
        std::vector<std::string> log = {".. ReStartAutoUpdateExe() - Start"};
        if (c.starts) {
            EXPECT_EQ(runs[0].commandLine, command);
            // Show state 0: the successor starts hidden.
            EXPECT_EQ(runs[0].show, "0");
            log.push_back(".. WinExec - " + command);
            log.push_back(c.replaced ? ".. PostMessage(WM_DESTROY)" : ".. Stop asked: successor ended");
            // A successor that a stop overtook is gone at once, long before its own end.
            bool successorRuns = false;
            // Scans processes in the product folder for the agent's path, comparing in upper case.
            // A replacing successor is still within its 4000 ms run; in the late-stop row it must
            // already be gone.
            for (const ProcessEntry& p : ProcessesInFolder(agent.Prod()))
                successorRuns = successorRuns || UpperText(p.imagePath) == UpperText(agent.InProd(kAgentName));
            EXPECT_EQ(successorRuns, c.replaced);
        }
        log.push_back(".. ReStartAutoUpdateExe() - End");
        EXPECT_EQ(agent.LogMessages(), log);
        EXPECT_TRUE(agent.TrapRuns().empty());
    }
}

TEST(StubAUInstall, TheUpdateFileGoesAfterTheInstallOnlyWhileItIsTheFetchedOne)
{
    // The setup program may put a file of the update's name beside the agent (here a copy of itself):
    // that file stays; the fetched update goes when nothing took its place.
    struct Case {
        const char* update;
        bool replacedBySetup;
    } const cases[] = {{"update_copies.exe", true}, {"update.exe", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.update);
        AgentFolder agent("keep");
        ServedFolder served("au");
        // update_copies.exe's setup run writes a file of the update's name beside the agent and
        // reports whether it succeeded (copyOk) and where (copyTo).
        ASSERT_TRUE(served.PutCopy(kUpdateName, FixturePath(c.update)));
        agent.WriteInfo(UpdateInfoText(served.Url(), Switches()));

        const StepResult r = agent.RunStep("update", {}, {});
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        EXPECT_EQ(r.Value("result"), "1") << r.Diagnostics();
        EXPECT_EQ(r.Value("version"), "200");
        const std::vector<VizavaRun> runs = SetupRuns(agent);
        ASSERT_EQ(runs.size(), 1u);
        if (c.replacedBySetup) {
            ASSERT_TRUE(runs[0].copyOk) << "the setup program did not put its file at " << runs[0].copyTo;
            // The file left there must be byte-identical to the one VizavaStandInPath names,
            // showing the agent left the setup's file alone.
            EXPECT_TRUE(ReadBytes(agent.InProd(kUpdateName)) == ReadBytes(VizavaStandInPath()))
                << "the file that the setup put there was deleted or changed";
        } else {
            EXPECT_FALSE(FileExists(agent.InProd(kUpdateName))) << "the fetched update stays";
        }
    }
}

TEST(StubAUInstall, AProductAskedToCloseIsWaitedForUntilItEndsWithinTheBound)
{
    struct Case {
        const char* what;
        int closeMs;  // how long the product takes to end after WM_CLOSE
        int boundMs;  // the wait after asking; 0: the agent's own
        int state;
        int minMs, maxMs;
    } const cases[] = {
        {"ends 2.5 s after WM_CLOSE: waited for", 2500, 0, 2, 2400, 8000},
        {"ends 2.5 s after WM_CLOSE, after the bound: not waited for longer", 2500, 1500, 1, 1450, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgentFolder agent("wait");
        Switches s;
        s.restart = true;
        agent.WriteInfo(UpdateInfoText("http://127.0.0.1:1/unused", s));
        // The fourth argument is how long the product takes to end after WM_CLOSE.
        const Product product(agent, agent.Prod(), "close", c.closeMs);
        ASSERT_TRUE(product.Up());

        ChildEnv env = {{"AU_PRODUCT", product.Path()}};
        if (c.boundMs)
            env.push_back({"AU_CLOSE_WAIT_MS", std::to_string(c.boundMs)});
        const StepResult r = agent.RunStep("shutdown", env, {});
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        EXPECT_EQ(r.Value("state"), std::to_string(c.state));
        const int elapsed = static_cast<int>(TextToInt64Def(r.Value("elapsedMs"), -1));
        EXPECT_GE(elapsed, c.minMs);
        EXPECT_LE(elapsed, c.maxMs);
        const std::vector<std::string> events = product.Starts(1)[0].events;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0], "close:closing");
    }
}

TEST(StubAUInstall, TheMainWindowIsHiddenAgainAfterAnInstallThatStartedNothing)
{
    struct Case {
        const char* what;
        const char* fixture;
        std::vector<std::string> answers;
    } const cases[] = {
        {"the setup program cannot start", "update_noprog.exe", {}},
        {"a damaged record (the \"Bad CRC\" box)", "update_badcrc.exe", {"OK"}},
        {"no file is marked to start", "update_nostart.exe", {}},
    };
    for (const Case& c : cases) {
        for (const bool background : {false, true}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(background ? "background update" : "update in the foreground");
            AgentFolder agent("nothing");
            ServedFolder served("au");
            ASSERT_TRUE(served.PutCopy(kUpdateName, FixturePath(c.fixture)));
            Switches s;
            s.background = background;
            agent.WriteInfo(UpdateInfoText(served.Url(), s));

            const StepResult r = agent.RunStep("update", {}, c.answers);
            ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
            EXPECT_EQ(r.Value("result"), "0") << r.Diagnostics();
            // mainShown is expected to be 1 only in the foreground, while mainVisible must be 0 in
            // both cases once the step ends.
            EXPECT_EQ(r.Value("mainShown"), background ? "0" : "1") << "shown for the extraction in the foreground";
            EXPECT_EQ(r.Value("mainVisible"), "0") << "the agent's window stays shown";
            EXPECT_EQ(r.Value("version"), "100");
            // None of these fixtures leads to a setup run, yet the main window state is still
            // restored.
            EXPECT_TRUE(SetupRuns(agent).empty());
            EXPECT_TRUE(HasMessage(agent.LogMessages(), "PerformAutoUpdate() - END    Result=FALSE"));
        }
    }
}

TEST(StubAUInstall, ACloseRequestBetweenTheDownloadAndTheStartCancelsTheInstall)
{
    // The agent's window is closed while the question before the install is open, and the user then
    // agrees: the install is cancelled all the same, and the product is left alone.
    AgentFolder agent("closed");
    ServedFolder served("au");
    ASSERT_TRUE(served.PutCopy(kUpdateName, FixturePath("update.exe")));
    Switches s;
    s.confirmInstall = true;
    agent.WriteInfo(UpdateInfoText(served.Url(), s));
    const Product product(agent, agent.Prod(), "close");
    ASSERT_TRUE(product.Up());

    // "close+Yes" sends a close request to the agent's window while the install question is open,
    // then answers Yes.
    const StepResult r = agent.RunStep("update", {{"AU_PRODUCT", product.Path()}}, {"close+Yes"});
    ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
    EXPECT_EQ(r.Value("result"), "0") << r.Diagnostics();
    EXPECT_EQ(r.Value("version"), "100");
    EXPECT_TRUE(SetupRuns(agent).empty());
    // An empty event list means no message reached the product.
    EXPECT_TRUE(product.Starts(1)[0].events.empty()) << "the product was asked to close";
}

TEST(StubAUInstall, AStopBeforeTheInstallKeepsItFromStarting)
{
    // An uninstaller stops the agent while it waits for the user; the user then agrees. Nothing that
    // had not started starts: no download, no shut-down, no install; a fetched update goes.
    struct Case {
        const char* what;
        bool confirmDownload, confirmInstall;
        std::string method;
        std::string productMode;
        std::vector<std::string> answers;
        // Expected GET requests for the update: 0 when the stop comes before the download, 1 when
        // it comes after.
        size_t downloads;
    } const cases[] = {
        {"at the question before the download", true, false, "Using WM_CLOSE", "close", {"stop+Yes"}, 0},
        {"at the question before the install", false, true, "Using WM_CLOSE", "close", {"stop+Yes"}, 1},
        {"at the request to close the product", false, false, "Issue a Message Box", "close", {"stop+OK"}, 1},
        // Nobody is there to answer: the box closes as declined.
        {"at the question before the download, nobody answering", true, false, "Using WM_CLOSE", "close",
         {"stop+none"}, 0},
        {"at the question before the install, nobody answering", false, true, "Using WM_CLOSE", "close",
         {"stop+none"}, 1},
        {"at the request to close the product, nobody answering", false, false, "Issue a Message Box", "close",
         {"stop+none"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgentFolder agent("stop");
        ServedFolder served("au");
        ASSERT_TRUE(served.PutCopy(kUpdateName, FixturePath("update.exe")));
        Switches s;
        s.confirmDownload = c.confirmDownload;
        s.confirmInstall = c.confirmInstall;
        s.method = c.method;
        s.restart = true;
        agent.WriteInfo(UpdateInfoText(served.Url(), s));
        const Product product(agent, agent.Prod(), c.productMode);
        ASSERT_TRUE(product.Up());

        // Each answer begins with "stop", so the stop arrives while that box is open, and then the
        // box is answered or left to close.
        const StepResult r = agent.RunStep("update", {{"AU_PRODUCT", product.Path()}}, c.answers);
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        EXPECT_EQ(r.Value("result"), "0") << r.Diagnostics();
        // Exactly one box: the one that was open when the stop came.
        EXPECT_EQ(r.boxes.size(), 1u) << "a question after the stop\n" << r.Diagnostics();
        EXPECT_EQ(r.Value("forced"), "0") << "the box waited for the user after the stop";
        EXPECT_EQ(Gets(served, kUpdateName), c.downloads);
        EXPECT_TRUE(SetupRuns(agent).empty()) << "the update was installed after the stop";
        EXPECT_EQ(r.Value("version"), "100");
        EXPECT_FALSE(FileExists(agent.InProd(kUpdateName))) << "the fetched update stays";
        const std::vector<ProductStart> starts = product.Starts(1);
        ASSERT_EQ(starts.size(), 1u) << "the product was started again";
        EXPECT_TRUE(starts[0].events.empty()) << "the product was asked to close";
        // The product, never asked to close, is still running and was not started a second time.
        EXPECT_TRUE(product.Running());
    }
}

TEST(StubAUInstall, AStopWhileTheProductGoesOrTheSpaceIsAskedForStartsNothing)
{
    // A stop that comes while the product asked to close takes its time, or while the question about
    // the temporary drive waits: the step ends without waiting for either, the update's setup program
    // never starts, no work folder stays, the update goes, and a product that is gone comes back as
    // after a failed install.
    struct Case {
        const char* what;
        const char* fixture;
        bool background;
        int productCloseMs;
        ChildEnv env;
        std::vector<std::string> answers;
        size_t boxes;
        std::vector<std::string> firstEvents;  // of the product's first start
        size_t productStarts;
        int64_t maxStepMs;                      // 0: no bound
    } const cases[] = {
        {"while the product takes its time to close", "update.exe", true, 20000,
         {{"AU_STOP_AT", "Shut Down Process() - START"}}, {}, 0, {"close:closing"}, 1, 10000},
        {"while the product ends", "update.exe", true, 500, {{"AU_STOP_AT", "Shut Down Process() - START"}}, {}, 0,
         {"close:closing", "end"}, 2, 0},
        {"at the question about the temporary drive", "update_note.exe", false, 0, {}, {"stop+Yes"}, 1,
         {"close:closing", "end"}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgentFolder agent("stopinst");
        ServedFolder served("au");
        ASSERT_TRUE(served.PutCopy(kUpdateName, FixturePath(c.fixture)));
        Switches s;
        s.background = c.background;
        s.restart = true;
        agent.WriteInfo(UpdateInfoText(served.Url(), s));
        const Product product(agent, agent.Prod(), "close", c.productCloseMs);
        ASSERT_TRUE(product.Up());

        ChildEnv env = c.env;
        env.push_back({"AU_PRODUCT", product.Path()});
        // The timing wraps the whole RunStep call, child start included, so the bound is measured
        // from outside.
        const int64_t start = PerfMilliseconds();
        const StepResult r = agent.RunStep("update", env, c.answers);
        const int64_t took = PerfMilliseconds() - start;
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        EXPECT_EQ(r.Value("result"), "0") << r.Diagnostics();
        if (c.maxStepMs > 0) {
            EXPECT_LT(took, c.maxStepMs) << "the step waited for the product after the stop";
        }
        EXPECT_EQ(r.boxes.size(), c.boxes) << r.Diagnostics();
        EXPECT_TRUE(SetupRuns(agent).empty()) << "the update was installed after the stop";
        EXPECT_EQ(r.Value("version"), "100");
        EXPECT_FALSE(FileExists(agent.InProd(kUpdateName))) << "the fetched update stays";
        // No entry in TempDir may keep the SETUP_ prefix that the first test saw on the install's
        // work folder.
        for (const std::string& entry : FolderEntries(agent.Run().TempDir()))
            EXPECT_NE(entry.rfind("SETUP_", 0), 0u) << "a work folder stays: " << entry;
        const std::vector<ProductStart> starts = product.Starts(c.productStarts);
        EXPECT_EQ(starts.size(), c.productStarts) << r.Diagnostics();
        if (!starts.empty()) {
            EXPECT_EQ(starts[0].events, c.firstEvents);
        }
    }
}

TEST(StubAUInstall, TheUpdateIsInstalledAsItWasCheckedWhateverTriesToChangeItMeanwhile)
{
    // A second program puts another file in place of the fetched update while a box is open: at the
    // question before the install (before the update is checked and held), the agent installs nothing
    // and leaves the product alone; at the shut-down box (held since its check), the change fails and
    // the checked update is what runs.
    struct Case {
        const char* what;
        bool confirmInstall;
        std::string method;
        std::vector<std::string> answers;
        const char* with;   // the file put in place of the update
        const char* swap;   // how the attempt went
        const char* result;
        const char* version;
        size_t setupRuns;
    } const cases[] = {
        {"changed to another token before its check", true, "Using WM_CLOSE", {"swap+Yes"}, "update_other.exe",
         "replaced", "0", "100", 0},
        {"changed after its check, while the product is shut down", false, "Issue a Message Box",
         {"swap+kill+OK"}, "update_fail.exe", "refused", "1", "200", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgentFolder agent("held");
        ServedFolder served("au");
        ASSERT_TRUE(served.PutCopy(kUpdateName, FixturePath("update.exe")));
        Switches s;
        s.confirmInstall = c.confirmInstall;
        s.method = c.method;
        agent.WriteInfo(UpdateInfoText(served.Url(), s));
        const Product product(agent, agent.Prod(), "close");
        ASSERT_TRUE(product.Up());

        // AU_SWAP_TARGET and AU_SWAP_WITH name the file to overwrite and its replacement; the
        // "swap" prefix in the answer makes the attempt while that box is open.
        const StepResult r = agent.RunStep(
            "update",
            {{"AU_PRODUCT", product.Path()}, {"AU_SWAP_TARGET", agent.InProd(kUpdateName)},
             {"AU_SWAP_WITH", FixturePath(c.with)}},
            c.answers);
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        EXPECT_EQ(r.Value("swap"), c.swap) << r.Diagnostics();
        EXPECT_EQ(r.Value("result"), c.result) << r.Diagnostics();
        EXPECT_EQ(r.Value("version"), c.version);
        const std::vector<VizavaRun> runs = SetupRuns(agent);
        ASSERT_EQ(runs.size(), c.setupRuns);
        if (!runs.empty()) {
            EXPECT_TRUE(runs[0].atomDeleted) << "the update that ran is the one checked, not the failing one";
        }
        // When nothing was installed, the product must have received no message and must still be
        // running.
        if (c.setupRuns == 0) {
            const std::vector<ProductStart> starts = product.Starts(1);
            ASSERT_EQ(starts.size(), 1u);
            EXPECT_TRUE(starts[0].events.empty()) << "the product is not shut down for an update that fails its check";
            EXPECT_TRUE(product.Running());
        }
    }
}

} // namespace
