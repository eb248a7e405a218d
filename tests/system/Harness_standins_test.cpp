// The system tests' stand-in programs, started directly the way the stub starts the packaged setup
// program (Vizava.exe) and the way the agent meets the product, with every behaviour they offer: what
// they record, the atom, exit codes, the crash, the dialog window that outlives the program, the copy
// out, and the product's answers to WM_CLOSE, WM_QUIT and termination.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "StandInRecord.h"
#include "SystemRun.h"
#include "TestSupport.h"
#include "WindowDriver.h"

using namespace testing_support;

namespace {

// Joined with a token, these prefixes make the global atom name that the Vizava program looks up
// and the class name of its dialog window.
constexpr char kAtomPrefix[] = "IdsxCliqypHvwbZpvvkYuRhiiqz";
constexpr char kDialogClassPrefix[] = ".SDialog_Class_Name.";

// A thread token no stub of this machine uses at the same time, and the stub's atom for it, planted
// for the test and removed at its end whatever happened.
class PlantedAtom {
public:
    // The token is "_9", then the process id, then the row. With pid 4120 and row 3 it is
    // "_941203", so concurrent test processes and the rows within one process each get their own
    // atom.
    explicit PlantedAtom(int row)
        : token_("_9" + std::to_string(GetCurrentProcessId()) + std::to_string(row)),
          atom_(GlobalAddAtomA((kAtomPrefix + token_).c_str()))
    {
    }
    // Global atoms are reference-counted, so adding a name that already exists only raises its
    // count. The loop deletes until the name is gone, and it stops if a delete fails rather than
    // spinning.
    ~PlantedAtom()
    {
        while (ATOM atom = GlobalFindAtomA((kAtomPrefix + token_).c_str()))
            if (!GlobalDeleteAtom(atom))
                break;
    }
    const std::string& Token() const { return token_; }
    // atom_ is 0 when GlobalAddAtomA failed.
    bool Planted() const { return atom_ != 0; }
    // Read after the program has ended, to tell whether the program deleted the atom.
    bool StillThere() const { return GlobalFindAtomA((kAtomPrefix + token_).c_str()) != 0; }

private:
    std::string token_;
    ATOM atom_;
};

// Vizava.exe in a work folder of the run's TEMP, as the stub leaves it, with an optional settings file.
std::string PlaceVizava(const SystemRun& run, const std::string& settings = "")
{
    const std::string work = run.InTemp("SETUP_1");
    // A folder that already exists makes CreateDirectoryA fail harmlessly, and the copy below then
    // overwrites Vizava.exe (FALSE: do not fail if it exists).
    CreateDirectoryA(work.c_str(), nullptr);
    CopyFileA(VizavaStandInPath().c_str(), (work + "\\Vizava.exe").c_str(), FALSE);
    // The settings file is written only for non-empty text. Rows without settings therefore find
    // just Vizava.exe beside the program.
    if (!settings.empty())
        WriteBytes(work + "\\" + kVizavaSettingsName, settings);
    return work;
}

// One row of the Vizava test. exitCode, atomLeft, crashed and marker are what the process and its
// record must show.
struct VizavaCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> settings;  // the settings file beside it
    std::string switches;
    DWORD exitCode;
    bool atomLeft;
    bool crashed;
    std::string marker;
};

TEST(HarnessVizava, RecordsItsStartAndEndsAsItsOptionsSay)
{
    // The exit code 259 equals STILL_ACTIVE. 0xC0000005 is the access-violation status that the
    // crash row's process ends with. In the switch row, /VZ_EXIT=5 overrides the settings file's
    // exit code, while the file's atom=keep still applies.
    const VizavaCase cases[] = {
        {"plain success", {}, "", 0, false, false, ""},
        {"failure keeping the atom", {}, "/VZ_EXIT=3 /VZ_ATOM=keep", 3, true, false, ""},
        {"exit code that reads as still active", {}, "/VZ_EXIT=259", 259, false, false, ""},
        {"settings file", {{"exit", "3010"}, {"marker", "stale"}}, "", 3010, false, false, "stale"},
        {"switch over settings file", {{"exit", "3010"}, {"atom", "keep"}}, "/VZ_EXIT=5", 5, true, false, ""},
        {"crash", {}, "/VZ_CRASH=1", 0xC0000005, false, true, ""},
    };
    int row = 0;
    for (const VizavaCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh run per row, so its record list holds only this row's start (runs.size() == 1).
        SystemRun run("vz");
        const PlantedAtom atom(++row);
        ASSERT_TRUE(atom.Planted());
        const std::string work = PlaceVizava(run, VizavaSettingsText(c.settings));
        const std::string exe = work + "\\Vizava.exe";
        // The record must hold this exact command line. /OriginExe names a path in the program
        // folder even though the program runs from the TEMP work folder.
        const std::string commandLine = "\"" + exe + "\" /S " + c.switches + " /TH_ID=" + atom.Token() +
                                        " /OriginExe=\"" + run.InProgram("My Setup.exe") + "\"";
        SystemRun::StartOptions options;
        // A hidden start shows up in the record as show "0". A start without options records
        // "none".
        options.hidden = true;
        options.currentDir = work;
        const DWORD start = GetTickCount();
        const ProcessRef process = run.Start(commandLine, options);
        ASSERT_TRUE(process.Valid());
        // The wait allows 20 s, but the next check demands that the program ended within 10 s.
        ASSERT_TRUE(run.WaitOrKill(process, 20000));
        EXPECT_LT(GetTickCount() - start, 10000u) << "a crash must end the program at once";
        EXPECT_EQ(process.ExitCode(), c.exitCode);
        EXPECT_EQ(atom.StillThere(), c.atomLeft);

        const auto runs = run.VizavaRuns();
        ASSERT_EQ(runs.size(), 1u);
        const VizavaRun& r = runs[0];
        EXPECT_EQ(r.pid, process.Id());
        EXPECT_EQ(r.commandLine, commandLine);
        EXPECT_EQ(r.ArgValue("/OriginExe="), run.InProgram("My Setup.exe"));
        EXPECT_EQ(r.CountArgs("/TH_ID="), 1);
        EXPECT_EQ(r.workDir, work);
        EXPECT_EQ(r.exePath, exe);
        EXPECT_EQ(r.show, "0");
        EXPECT_EQ(r.temp, run.TempDir() + "\\");
        EXPECT_EQ(r.thId, atom.Token());
        // Every row plants the atom first, so the program always finds it. Only the atom's
        // deletion varies from row to row.
        EXPECT_EQ(r.atom, "found");
        EXPECT_EQ(r.atomDeleted, !c.atomLeft);
        EXPECT_EQ(r.marker, c.marker);
        std::vector<std::string> beside = {"Vizava.exe"};
        if (!c.settings.empty())
            beside.insert(beside.end(), kVizavaSettingsName);
        EXPECT_EQ(r.files, beside);
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.crashed, c.crashed);
        // A crashed run records no exit code of its own, so the exit code is compared only for
        // runs that ended normally.
        if (!c.crashed) {
            EXPECT_EQ(r.exitCode, c.exitCode);
        }
    }
}

// Started through StartProgram without a token. As the expectations show, it runs in the program
// folder rather than the work folder, and no atom is looked up.
TEST(HarnessVizava, ShownStartWithoutTokenLeavesAtomsAlone)
{
    SystemRun run("vz");
    const std::string work = PlaceVizava(run);
    const ProcessRef process = run.StartProgram(work + "\\Vizava.exe", "/x");
    ASSERT_TRUE(run.WaitOrKill(process, 20000));
    const auto runs = run.VizavaRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].show, "none");
    EXPECT_EQ(runs[0].workDir, run.ProgramDir());
    EXPECT_EQ(runs[0].thId, "");
    EXPECT_EQ(runs[0].atom, "none");
    EXPECT_EQ(runs[0].args, std::vector<std::string>{"/x"});
}

// The program asks for a dialog that lasts 1500 ms, then exits. The dialog belongs to a helper
// process that must keep the window up after the program ends, then end with it.
TEST(HarnessVizava, DialogWindowOutlivesTheProgram)
{
    SystemRun run("vz");
    const PlantedAtom atom(0);
    const std::string work = PlaceVizava(run);
    const ProcessRef process =
        run.StartProgram(work + "\\Vizava.exe", "/VZ_DIALOG_MS=1500 /TH_ID=" + atom.Token());
    ASSERT_TRUE(run.WaitOrKill(process, 20000));
    // Taken right after the program ends. The window must outlast this moment by at least 500 ms.
    const DWORD ended = GetTickCount();
    EXPECT_EQ(process.ExitCode(), 0u);

    WindowQuery query;
    query.className = kDialogClassPrefix + atom.Token();
    const HWND dialog = FindTopWindow(query);
    ASSERT_NE(dialog, nullptr) << "the window stands before the program ends";
    const auto runs = run.VizavaRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NE(runs[0].dialogPid, 0u);
    EXPECT_NE(runs[0].dialogPid, process.Id());
    EXPECT_EQ(ProcessOf(dialog), runs[0].dialogPid);
    // The helper is opened while it still runs, so that its end can be waited on after its window
    // is gone.
    const ProcessRef helper = OpenProcessById(runs[0].dialogPid);

    EXPECT_TRUE(WaitWindowGone(dialog, 10000));
    EXPECT_GE(GetTickCount() - ended, 500u) << "it stays for its time, not only to the program's end";
    EXPECT_TRUE(helper.Wait(5000)) << "the helper ends with its window";
}

TEST(HarnessVizava, CopiesANamedFileOut)
{
    SystemRun run("vz");
    const std::string work = PlaceVizava(run, VizavaSettingsText({{"copy", "Agent.exe"}, {"copy_to", "agent copy.bin"}}));
    // The length 15 is given explicitly, so the embedded NUL byte does not end the string.
    const std::string data("MZ\0agent bytes\x01", 15);
    ASSERT_TRUE(WriteBytes(work + "\\Agent.exe", data));
    const ProcessRef process = run.StartProgram(work + "\\Vizava.exe");
    ASSERT_TRUE(run.WaitOrKill(process, 20000));
    const auto runs = run.VizavaRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].copyOk);
    // The settings name a relative target, and the copy lands in the records folder.
    EXPECT_EQ(runs[0].copyTo, run.RecordsDir() + "\\agent copy.bin") << "a relative target lies beside the record";
    EXPECT_EQ(ReadBytes(run.RecordsDir() + "\\agent copy.bin"), data);
    EXPECT_EQ(runs[0].files, (std::vector<std::string>{"Agent.exe", "Vizava.exe", kVizavaSettingsName}));
}

// ---- Product stand-in -------------------------------------------------------------------------

enum class Act { Close, Quit, Terminate };

// Each step pairs what reaches the product with whether the product must end from it. events lists
// what the product records, in order.
struct ProductCase {
    const char* mode;
    std::vector<std::pair<Act, bool>> steps;  // what reaches it, and whether it ends from it
    std::vector<std::string> events;
};

TEST(HarnessProduct, AnswersCloseQuitAndTerminationByItsMode)
{
    // The stubborn row ends by termination, so its events have no "end" entry.
    const ProductCase cases[] = {
        {"close", {{Act::Close, true}}, {"close:closing", "end"}},
        {"close", {{Act::Quit, true}}, {"quit:ending", "end"}},
        {"noclose", {{Act::Close, false}, {Act::Quit, true}}, {"close:ignored", "quit:ending", "end"}},
        {"stubborn", {{Act::Close, false}, {Act::Quit, false}, {Act::Terminate, true}},
         {"close:ignored", "quit:ignored"}},
    };
    for (const ProductCase& c : cases) {
        SCOPED_TRACE(c.mode);
        SystemRun run("pr");
        const std::string exe = run.CopyIn(ProductStandInPath());
        ASSERT_FALSE(exe.empty());
        const ProcessRef process = run.StartProgram(exe, std::string("/PS_MODE=") + c.mode + " /PS_CAPTION=\"My Product\"");
        WindowQuery query;
        query.title = "My Product";
        query.processId = process.Id();
        query.visibleOnly = true;
        const HWND wnd = WaitForTopWindow(query, 15000);
        ASSERT_NE(wnd, nullptr);
        for (const auto& [act, ends] : c.steps) {
            if (act == Act::Close)
                SendClose(wnd);
            else if (act == Act::Quit)
                PostMessageA(wnd, WM_QUIT, 0, 0);
            else
                process.Kill();
            // A step that must not end the product waits only 700 ms. That is enough to see that
            // it keeps running, without slowing every row by the full 10 s.
            EXPECT_EQ(process.Wait(ends ? 10000 : 700), ends);
        }
        const auto starts = run.ProductStarts();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].pid, process.Id());
        EXPECT_EQ(starts[0].mode, c.mode);
        EXPECT_EQ(starts[0].events, c.events);
    }
}

// Two starts of the same copy: one with no arguments from the program folder, one with "/x" from
// another folder. Each start must be recorded with its exact command line and working folder.
TEST(HarnessProduct, RecordsEveryStart)
{
    SystemRun run("pr");
    const std::string exe = run.CopyIn(ProductStandInPath(), "Product.exe");
    const std::string other = run.InTemp("elsewhere");
    CreateDirectoryA(other.c_str(), nullptr);
    SystemRun::StartOptions inOther;
    inOther.currentDir = other;
    for (const bool inOtherFolder : {false, true}) {
        const ProcessRef p = inOtherFolder ? run.StartProgram(exe, "/x", inOther) : run.StartProgram(exe);
        WindowQuery query;
        query.processId = p.Id();
        query.title = "Product Stand-in";
        query.visibleOnly = true;
        const HWND wnd = WaitForTopWindow(query, 15000);
        ASSERT_NE(wnd, nullptr) << "its window is shown";
        SendClose(wnd);
        EXPECT_TRUE(p.Wait(10000));
    }
    const auto starts = run.ProductStarts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].commandLine, "\"" + exe + "\"");
    EXPECT_EQ(starts[0].workDir, run.ProgramDir());
    EXPECT_EQ(starts[1].commandLine, "\"" + exe + "\" /x");
    EXPECT_EQ(starts[1].workDir, other);
    EXPECT_EQ(starts[1].exePath, exe);
    EXPECT_TRUE(starts[0].Ended() && starts[1].Ended());
}

// The program runs for 2000 ms. gone.txt is deleted after the program has written its start
// record, so the file lists at start and at end must differ by that file.
TEST(HarnessVizava, RecordsTheFilesBesideItAtItsEnd)
{
    SystemRun run("vz");
    const std::string work = PlaceVizava(run);
    ASSERT_TRUE(WriteBytes(work + "\\gone.txt", "taken away while it runs"));
    const ProcessRef process = run.StartProgram(work + "\\Vizava.exe", "/VZ_RUN_MS=2000");
    ASSERT_TRUE(process.Valid());
    const DWORD start = GetTickCount();
    // Polls every 20 ms, for up to 20 s, until the start record appears.
    while (run.VizavaRuns().empty() && GetTickCount() - start < 20000)
        Sleep(20);
    ASSERT_TRUE(DeleteFileA((work + "\\gone.txt").c_str()));
    ASSERT_TRUE(run.WaitOrKill(process, 20000));
    const auto runs = run.VizavaRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].files, (std::vector<std::string>{"Vizava.exe", "gone.txt"}));
    EXPECT_EQ(runs[0].filesAtEnd, std::vector<std::string>{"Vizava.exe"});
}

} // namespace
