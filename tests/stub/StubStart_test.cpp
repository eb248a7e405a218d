// The start-up's decisions without a process around them: the mode and the window class from the
// trailer flags, the file name, the package's agent name and the arguments; the command lines of the
// X_ and Y_ copies; the messages a plain agent forwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StubStart.h"
#include "StubWin.h"

namespace {

// Each row gives the trailer flags, the program's own file name, the package's agent name, the
// arguments and the mode DecideStubMode must return. Names are compared without regard to letter
// case, and the agent name is trimmed of spaces, so "prodagent.EXE" matches " ProdAgent.exe ".
TEST(StubStartMode, FromFlagsNamesAndArguments)
{
    struct Case {
        bool agent;
        bool spanCd;
        const char* ownName;
        const char* agentName;
        const char* args;
        StubMode mode;
    } const cases[] = {
        {true, false, "ProdAgent.exe", "ProdAgent.exe", "", Mode_PlainAgent},
        {true, false, "prodagent.EXE", " ProdAgent.exe ", "/DELAY=5", Mode_PlainAgent},
        {true, false, "X_ProdAgent.exe", "ProdAgent.exe", "", Mode_X_Copy},
        {true, false, "x_PRODAGENT.exe", "ProdAgent.exe", "/TRANSIENTx=|1|", Mode_X_Copy},
        // The agent flag decides; a setup file of the agent's name is a setup file.
        {false, false, "ProdAgent.exe", "ProdAgent.exe", "", Mode_SetupStub},
        {false, false, "X_ProdAgent.exe", "ProdAgent.exe", "", Mode_SetupStub},
        // An agent file of another name runs the setup road (with the agent's timer).
        {true, false, "Other.exe", "ProdAgent.exe", "", Mode_SetupStub},
        {true, false, "X_", "", "", Mode_SetupStub},
        {true, false, "XX_ProdAgent.exe", "ProdAgent.exe", "", Mode_SetupStub},
        // The agent modes come before the spanned-CD ones.
        {true, true, "ProdAgent.exe", "ProdAgent.exe", "/SpanCdLvl=2", Mode_PlainAgent},
        // Spanned CD: level 1 or absent (or not a number) is the launcher.
        {false, true, "Setup.exe", "", "", Mode_SpanLauncher},
        {false, true, "Setup.exe", "", "/SpanCdLvl=1", Mode_SpanLauncher},
        {false, true, "Setup.exe", "", "/SpanCdLvl=one", Mode_SpanLauncher},
        {false, true, "Y_Setup.exe", "", "/spancdlvl=2 /SpanDiskFName1=\"C:\\a b\\Setup.exe.001\"", Mode_Y_Copy},
        {false, true, "Setup.exe", "", "/SpanCdLvl=3", Mode_SetupStub},
        // Only a file named Y_... is the copy that deletes itself; the first level given counts.
        {false, false, "Y_Setup.exe", "", "/SpanCdLvl=2", Mode_Y_Copy},
        {false, false, "Setup.exe", "", "/SpanCdLvl=2", Mode_SetupStub},
        {false, true, "Setup.exe", "", "/SpanCdLvl=2", Mode_SetupStub},
        {false, false, "y_Setup.exe", "", "/SpanCdLvl=2", Mode_SetupStub},
        {false, true, "Y_Setup.exe", "", "/SpanCdLvl=1 /SpanCdLvl=2", Mode_SpanLauncher},
    };
    // A failing row prints all five inputs, because otherwise the rows cannot be told apart in the
    // report.
    for (const Case& c : cases)
        EXPECT_EQ(DecideStubMode(c.agent, c.spanCd, c.ownName, c.agentName, c.args), c.mode)
            << c.ownName << " / " << c.agentName << " / " << c.args << " agent " << c.agent << " span " << c.spanCd;
}

// A setup file's class is its full path. An agent's class is ".AutoUpdate." plus the file name
// with only its last extension cut, so "Prod.Agent.exe" gives ".AutoUpdate.Prod.Agent", and an X_
// prefix stays in place.
TEST(StubStartClass, NamesOfTheMainWindowAndTheAgentCopy)
{
    EXPECT_EQ(MainClassNameOf(false, "C:\\Program Files\\Setup.exe"), "C:\\Program Files\\Setup.exe");
    EXPECT_EQ(MainClassNameOf(true, "C:\\Program Files\\App\\ProdAgent.exe"), ".AutoUpdate.ProdAgent");
    EXPECT_EQ(MainClassNameOf(true, "C:\\App\\X_ProdAgent.exe"), ".AutoUpdate.X_ProdAgent");
    EXPECT_EQ(MainClassNameOf(true, "C:\\App\\Prod.Agent.exe"), ".AutoUpdate.Prod.Agent");
    // AgentCopyClassName trims the agent name, puts X_ before it and cuts the extension, which
    // yields the class the running X_ copy registers from its own path.
    EXPECT_EQ(AgentCopyClassName(" Prod.Agent.exe "), ".AutoUpdate.X_Prod.Agent");
    // The copy's own class is the one that X_ExeIsRunning looks for.
    EXPECT_EQ(MainClassNameOf(true, "C:\\App\\X_ProdAgent.exe"), AgentCopyClassName("ProdAgent.exe"));
}

TEST(StubStartClass, LongNamesBecomeAHashThatIgnoresLetterCase)
{
    // A name of 255 characters still passes through unchanged, so only longer names are hashed.
    const std::string longest(255, 'a');
    EXPECT_EQ(MainClassNameFor(longest), longest);

    // "C:\" (3) plus 250 plus "\Setup.exe" (10) gives 263 characters, which is over the limit, so
    // this path is replaced by a ".StubClass." hash.
    const std::string path = "C:\\" + std::string(250, 'd') + "\\Setup.exe";
    const std::string hashed = MainClassNameFor(path);
    EXPECT_LT(hashed.size(), 256u);
    EXPECT_EQ(hashed.rfind(".StubClass.", 0), 0u) << hashed;
    // The same path in other letter case hashes alike. A changed file name, or lengths 256 against
    // 257, give different hashes.
    EXPECT_EQ(MainClassNameFor("c:\\" + std::string(250, 'D') + "\\SETUP.EXE"), hashed);
    EXPECT_NE(MainClassNameFor("C:\\" + std::string(250, 'd') + "\\Setup2.exe"), hashed);
    EXPECT_NE(MainClassNameFor(std::string(256, 'a')), MainClassNameFor(std::string(257, 'a')));
    EXPECT_EQ(MainClassNameOf(false, path), hashed);
    // Agent copy names over the limit are hashed too: a 300-letter name gives the same class
    // through either function despite the case difference.
    EXPECT_EQ(AgentCopyClassName(std::string(300, 'n') + ".exe"),
              MainClassNameOf(true, "C:\\App\\X_" + std::string(300, 'N') + ".EXE"));
}

// This checks the limit against the real system: RegisterClassA refuses the 263-character path but
// accepts its hash. The class is unregistered afterwards so that a rerun can register it again.
TEST(StubStartClass, AHashedNameRegistersWhereTheLongNameCannot)
{
    const std::string path = "C:\\" + std::string(250, 'r') + "\\Setup.exe";
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = path.c_str();
    EXPECT_EQ(RegisterClassA(&wc), 0) << "the system accepts class names of 256 characters now";
    const std::string hashed = MainClassNameFor(path);
    wc.lpszClassName = hashed.c_str();
    EXPECT_NE(RegisterClassA(&wc), 0) << GetLastError();
    UnregisterClassA(hashed.c_str(), wc.hInstance);
}

// The overrides follow the quoted path, /TRANSIENTx before /SleepX, and each is left out when its
// value is empty. "0" is not empty, so /SleepX=0 still appears.
TEST(StubStartCommandLine, XCopyQuotesItsPathAndPutsTheOverridesFirst)
{
    const std::string copy = "C:\\Program Files\\Prod App\\X_ProdAgent.exe";
    EXPECT_EQ(XCopyCommandLine(copy, "", ""), "\"" + copy + "\"");
    EXPECT_EQ(XCopyCommandLine(copy, "|1|0|255|255|255|255|255|255|", "5"),
              "\"" + copy + "\" /TRANSIENTx=|1|0|255|255|255|255|255|255| /SleepX=5");
    EXPECT_EQ(XCopyCommandLine(copy, "", "0"), "\"" + copy + "\" /SleepX=0");
    EXPECT_EQ(XCopyCommandLine(copy, "|7|", ""), "\"" + copy + "\" /TRANSIENTx=|7|");
}

// The Y_ copy keeps the caller's other switches in their order and drops every span level or disk
// name switch given before. It then appends level 2, the disk file name (launcher path plus
// ".001") and the launcher path, with both paths quoted.
TEST(StubStartCommandLine, YCopyGetsLevelTwoOnceAndQuotedPaths)
{
    // The copy, launcher and disk file paths contain spaces, so the quoting shows in every row.
    const std::string copy = "C:\\Documents and Settings\\A User\\Temp\\SETUP_1234\\Y_Setup.exe";
    const std::string launcher = "R:\\Disk One\\Setup.exe";
    const std::string tail = "/SpanCdLvl=2 /SpanDiskFName1=\"R:\\Disk One\\Setup.exe.001\" /OriginExe=\"R:\\Disk One\\Setup.exe\"";
    struct Case {
        const char* args;
        std::string line;
    } const cases[] = {
        {"", "\"" + copy + "\" " + tail},
        {"/hide", "\"" + copy + "\" /hide " + tail},
        {"/SpanCdLvl=1", "\"" + copy + "\" " + tail},
        {"/hide /SpanCdLvl=1 /x=\"a b\"", "\"" + copy + "\" /hide /x=\"a b\" " + tail},
        {"-spancdlvl=1 /DELAY=3 /SPANDISKFNAME1=\"C:\\old /dir\\s.exe.001\" -hide",
         "\"" + copy + "\" /DELAY=3 -hide " + tail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(YCopyCommandLine(copy, c.args, launcher), c.line) << c.args;
}

// Switches begin with / or - and their names match without letter case. A quoted value goes with
// its switch whole, while an unquoted value runs up to the next switch, spaces included. Runs of
// spaces left between the kept switches shrink to one.
TEST(StubStartCommandLine, RemoveSpanSwitches)
{
    struct Case {
        const char* args;
        const char* expected;
    } const cases[] = {
        {"", ""},
        {"/hide", "/hide"},
        {"/SpanCdLvl=1", ""},
        {"/a=1 /SpanCdLvl=1 /b=2", "/a=1 /b=2"},
        {"/a=1 -SPANCDLVL=2   -b", "/a=1 -b"},
        {"/SpanDiskFName1=\"C:\\x /y\\s.exe.001\" /b", "/b"},
        {"/SpanDiskFName1=C:\\setup files\\s.exe.001 /b", "/b"},
        {"/SpanCdLvl=1 /SpanCdLvl=2 /spandiskfname1=x", ""},
        // Other switches that only look alike stay, as do texts inside quotes or values.
        {"/NotSpanCdLvl=1", "/NotSpanCdLvl=1"},
        {"/SpanCdLvlX=1", "/SpanCdLvlX=1"},
        {"/x=\"a /SpanCdLvl=1\"", "/x=\"a /SpanCdLvl=1\""},
        {"/DELAY=-SpanCdLvl=1", "/DELAY=-SpanCdLvl=1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoveSpanSwitches(c.args), c.expected) << c.args;
}

// Each row gives the arguments, whether the X_ copy was already running, and the expected posts in
// order. STOP and TEST values above the int range clamp to 2147483647, and negative or non-numeric
// ones post nothing. Posts come as STOP, then WM_MSG, then TEST, followed by a wm_ShutDown with
// wParam 2 when no copy was running before.
TEST(StubStartForward, PostsForStopMonitorAndTest)
{
    struct Post {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    struct Case {
        const char* args;
        bool xWasRunning;
        std::vector<Post> posts;
    } const cases[] = {
        {"", false, {}},
        {"/DELAY=5 /hide", false, {}},
        {"/STOP=0", true, {{wm_ShutDown, 0, 0}}},
        {"/STOP=-1", true, {}},
        {"/STOP=x", true, {}},
        {"/STOP=4294967296", true, {{wm_ShutDown, 2147483647, 0}}},
        {"/STOP=3000000000", true, {{wm_ShutDown, 2147483647, 0}}},
        // Two numbers, one, none: the missing or bad part counts as 0.
        {"/WM_MSG=123:1025", true, {{wm_LocalMsg, 123, 1025}}},
        {"/WM_MSG=77", true, {{wm_LocalMsg, 77, 0}}},
        {"/WM_MSG=abc", true, {{wm_LocalMsg, 0, 0}}},
        {"/WM_MSG=abc:9", true, {{wm_LocalMsg, 0, 9}}},
        // A cycle request; a copy that this very process started is stopped again after it.
        {"/TEST=0", false, {{wm_AgentMsg, AU_PerformUpdateCycle, 0}}},
        {"/TEST=3", true, {{wm_AgentMsg, AU_PerformUpdateCycle, 3}}},
        {"/TEST=3", false, {{wm_AgentMsg, AU_PerformUpdateCycle, 3}, {wm_ShutDown, 2, 0}}},
        {"/TEST=-2", false, {}},
        {"/TEST=4294967298", true, {{wm_AgentMsg, AU_PerformUpdateCycle, 2147483647}}},
        {"/test=1 /wm_msg=1:2 /stop=4",
         false,
         {{wm_ShutDown, 4, 0}, {wm_LocalMsg, 1, 2}, {wm_AgentMsg, AU_PerformUpdateCycle, 1}, {wm_ShutDown, 2, 0}}},
    };
    for (const Case& c : cases) {
        const std::vector<ForwardPost> posts = PlanForwardPosts(c.args, c.xWasRunning);
        // ASSERT_EQ ends the whole test at the first row with a wrong count, so the index loop
        // below never reads past either vector.
        ASSERT_EQ(posts.size(), c.posts.size()) << c.args;
        for (size_t i = 0; i < posts.size(); ++i) {
            EXPECT_EQ(posts[i].msg, c.posts[i].msg) << c.args << " #" << i;
            EXPECT_EQ(posts[i].wParam, c.posts[i].wParam) << c.args << " #" << i;
            EXPECT_EQ(posts[i].lParam, c.posts[i].lParam) << c.args << " #" << i;
        }
    }
}

// Each post also carries a name and a detail for the log. wm_LocalMsg shows both numbers between
// colons, wm_AgentMsg names the request with its number in parentheses, and the shutdown added
// after TEST has an empty detail.
TEST(StubStartForward, LogTextsNameTheMessageAndItsValue)
{
    const std::vector<ForwardPost> posts = PlanForwardPosts("/WM_MSG=5:6 /TEST=2", false);
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].name, "wm_LocalMsg");
    EXPECT_EQ(posts[0].detail, " - :5:6:");
    EXPECT_EQ(posts[1].name, "wm_AgentMsg");
    EXPECT_EQ(posts[1].detail, " - AU_PerformUpdateCycle (2)");
    EXPECT_EQ(posts[2].name, "wm_ShutDown");
    EXPECT_EQ(posts[2].detail, "");
}

} // namespace
