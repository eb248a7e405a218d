// Window lists of real programs: copies of the window fixture program, named with this test's process
// id, beside the other test programs' windows on the shared desktop.
#include <gtest/gtest.h>

#include "ChildRun.h"
#include "KSUB.h"
#include "Process.h"
#include "Processes.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "Utils.h"

using namespace testing_support;

namespace {

// Evaluated once at static initialisation, before any test runs. SetUp asserts the result, so a
// false value fails every test of this fixture at its start.
const bool kEndsDescendants = EndDescendantsAtExit();

std::string Decimal(uint64_t value)
{
    return std::to_string(value);
}

// The handle is written as an unsigned decimal, the form in which the Handles list holds it, so a
// handle of 0x1A2 gives "418". Tests find a window's index by this text rather than by position.
std::string HandleText(HWND wnd)
{
    return Decimal(reinterpret_cast<uintptr_t>(wnd));
}

class WindowListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kEndsDescendants); }
    // The process id keeps the programs of copies of this test running at the same time apart. For
    // example, pid 4321 with tag "A" gives "WinList4321A.exe". Tests compare exe names in the
    // lists against exactly this string.
    std::string NameOf(const std::string& tag) const
    {
        return "WinList" + std::to_string(GetCurrentProcessId()) + tag + ".exe";
    }
    // The indexes of the entries of one process in the lists.
    static std::vector<int> EntriesOf(const WindowInfoList& list, DWORD pid)
    {
        // Indexes are collected in list order, so back() is the last entry of that process. An
        // unreadable entry reads as -1, which no DWORD pid equals once both are widened to 64
        // bits.
        std::vector<int> found;
        for (int i = 0; i < SUB::Count(list.Pids); ++i)
            if (SUB::GetInt64(list.Pids, i, -1) == pid)
                found.push_back(i);
        return found;
    }

    // Each test gets its own folder for the program copies it starts.
    TempDir dir_{"winlist"};
};

TEST_F(WindowListTest, ExeNameOfTheWindowsProcess)
{
    WindowProgram program(dir_ / NameOf("A"), "Main:c");
    ASSERT_TRUE(program.Ready());
    // Only the file name comes back, not the folder, as the comparison with NameOf shows.
    EXPECT_EQ(GetWindowExeName(program.Window("Main")), NameOf("A"));
    TestWindow own("WindowListTest.Own", DefWindowProcA);
    EXPECT_EQ(GetWindowExeName(own.get()), ExtractFileName(OwnProgramPath()));
    // A null window gives an empty name rather than failing.
    EXPECT_EQ(GetWindowExeName(nullptr), "");
}

TEST_F(WindowListTest, AllWindowsListsEveryWindowInParallelLists)
{
    // A window made before the program's lies below them in the z-order, so the enumeration has at
    // least one window to go on to after the program's, however empty the desktop is.
    TestWindow before("WindowListTest.Before", DefWindowProcA);
    WindowProgram program(dir_ / NameOf("A"), "One:vc Two:c Three: Owned:c:One");
    ASSERT_TRUE(program.Ready());
    WindowInfoList list;
    EnumProcessWindows(true, NameOf("A"), program.Pid(), list);  // the filters do not stop it
    // Pids sets the reference count. Each other list must hold the same number of items, because
    // the lists are read together by one index.
    const int count = SUB::Count(list.Pids);
    for (const std::string* items : {&list.ExeNames, &list.Classes, &list.Handles, &list.ThreadIds, &list.Captions,
                                     &list.Visible})
        EXPECT_EQ(SUB::Count(*items), count);
    const std::vector<int> entries = EntriesOf(list, program.Pid());
    // The program's four windows appear once each, the message-owned one included.
    ASSERT_EQ(entries.size(), 4u);
    // If the program's entries sit at, say, indexes 3 to 6, the count must be at least 8. That
    // shows at least one entry follows them.
    EXPECT_GT(count, entries.back() + 1) << "the enumeration went on past the program's windows";

    const struct {
        const char* label;
        const char* caption;
        const char* visible;
    } windows[] = {{"One", "One", "1"}, {"Two", "Two", "0"}, {"Three", "", "0"}, {"Owned", "Owned", "0"}};
    for (const auto& w : windows) {
        HWND wnd = program.Window(w.label);
        // Entries are found by handle text, because where the program's windows land among the
        // desktop's others varies. IndexOf gives -1 when the handle is absent.
        const int i = SUB::IndexOf(list.Handles, HandleText(wnd), false, -1);
        ASSERT_GE(i, 0) << w.label;
        EXPECT_EQ(SUB::GetItem(list.ExeNames, i, "?"), NameOf("A")) << w.label;
        EXPECT_EQ(SUB::GetItem(list.Classes, i, "?"), "WindowProgramClass") << w.label;
        EXPECT_EQ(SUB::GetItem(list.Captions, i, ""), w.caption) << w.label;
        EXPECT_EQ(SUB::GetItem(list.Visible, i, "?"), w.visible) << w.label;
        // Thread ids are compared as decimal text, the form in which the list holds them.
        EXPECT_EQ(SUB::GetItem(list.ThreadIds, i, "?"), Decimal(GetWindowThreadProcessId(wnd, nullptr))) << w.label;
    }
}

TEST_F(WindowListTest, OneEntryPerProgramAndTheStopFilters)
{
    // A window of this test program lies below the two programs' windows, so an enumeration that does
    // not stop at them lists it too.
    TestWindow own("WindowListTest.Below", DefWindowProcA);
    // B starts before A, so A's windows lie above B's. The enumeration meets A first and B last,
    // and a filter that stops at B leaves A already listed.
    WindowProgram b(dir_ / NameOf("B"), "B1:c");
    WindowProgram a(dir_ / NameOf("A"), "A1:c A2:c");
    ASSERT_TRUE(a.Ready() && b.Ready());
    const std::string ownName = ExtractFileName(OwnProgramPath());

    WindowInfoList list;
    // Neither "*" nor pid -1 names a process to stop at, so the whole desktop is listed. A still
    // gets one entry although it owns two windows.
    EnumProcessWindows(false, "*", static_cast<uint32_t>(-1), list);
    EXPECT_EQ(EntriesOf(list, a.Pid()).size(), 1u);
    EXPECT_EQ(EntriesOf(list, b.Pid()).size(), 1u);
    EXPECT_TRUE(SUB::Contains(list.ExeNames, ownName, true, true));

    // stopsAtB means B is the last entry and this program's window below it is missing. The
    // upper-case name and pid -1 match nothing, so those cases run to the end.
    const struct {
        std::string exeName;
        uint32_t processId;
        bool stopsAtB;
    } cases[] = {
        {NameOf("B"), 0, true},
        {UpperText(NameOf("B")), 0, false},  // the name filter is case-sensitive
        {"*", static_cast<uint32_t>(b.Pid()), true},
        {"*", static_cast<uint32_t>(-1), false},
    };
    for (const auto& c : cases) {
        // One list is reused across the cases. Each call stores its filter values back into
        // exeName and processId.
        EnumProcessWindows(false, c.exeName, c.processId, list);
        EXPECT_EQ(list.exeName, c.exeName);
        EXPECT_EQ(list.processId, c.processId);
        EXPECT_EQ(SUB::Count(list.Pids), SUB::Count(list.Handles));
        // Index -1 reads the last entry here, as GetInt64 does two lines below.
        EXPECT_EQ(SUB::GetItem(list.ExeNames, -1, "?") == NameOf("B"), c.stopsAtB) << c.exeName << " " << c.processId;
        EXPECT_EQ(SUB::Contains(list.ExeNames, ownName, true, true), !c.stopsAtB) << c.exeName << " " << c.processId;
        if (c.stopsAtB) {
            EXPECT_EQ(SUB::GetInt64(list.Pids, -1, 0), b.Pid());
            EXPECT_EQ(EntriesOf(list, a.Pid()).size(), 1u);  // listed before B, once
        }
    }

    // Once cleared, each list is a lone "|", its empty delimited form, and the filters are zero or
    // empty.
    ClearWindowInfoList(list);
    EXPECT_FALSE(list.allWindows);
    EXPECT_EQ(list.exeName, "");
    EXPECT_EQ(list.processId, 0u);
    for (const std::string* items : {&list.Pids, &list.ExeNames, &list.Classes, &list.Handles, &list.ThreadIds,
                                     &list.Captions, &list.Visible})
        EXPECT_EQ(*items, "|");
}

TEST_F(WindowListTest, ProcessListOfTheWindowOwners)
{
    WindowProgram a(dir_ / NameOf("A"), "A1: A2:");
    WindowProgram b(dir_ / NameOf("B"), "B1:");
    WindowProgram none(dir_ / NameOf("C"), "");                 // no window: not in the list
    WindowProgram messageOnly(dir_ / NameOf("D"), "D1:m");      // no top-level window either
    ASSERT_TRUE(a.Ready() && b.Ready() && none.Ready() && messageOnly.Ready());

    // With the first flag set, entries take the form "name=pid".
    const std::string withPids = GetWindowProcessList(true, false);
    EXPECT_EQ(SUB::IndexOf(withPids, NameOf("A") + "=" + Decimal(a.Pid()), false, -1) >= 0, true) << withPids;
    EXPECT_EQ(SUB::IndexOf(withPids, NameOf("B") + "=" + Decimal(b.Pid()), false, -1) >= 0, true) << withPids;
    // The first and last positions of A's name are equal, so the name occurs once. A position of 0
    // stands for not found.
    EXPECT_EQ(PosNoCase(NameOf("A"), withPids), PosLast(NameOf("A"), withPids)) << "one entry per name";
    EXPECT_EQ(PosNoCase(NameOf("C"), withPids), 0);
    EXPECT_EQ(PosNoCase(NameOf("D"), withPids), 0);

    const std::string withHandles = GetWindowProcessList(false, true);
    // Either of A's two windows is accepted, because which handle is kept depends on their order
    // in the z-order.
    const std::string handleOfA = SUB::GetValue(withHandles, NameOf("A"), "", "", false, true);
    EXPECT_TRUE(handleOfA == HandleText(a.Window("A1")) || handleOfA == HandleText(a.Window("A2"))) << withHandles;

    const std::string names = GetWindowProcessList(false, false);
    EXPECT_TRUE(SUB::Contains(names, NameOf("A"), true, true)) << names;
    EXPECT_TRUE(SUB::Contains(names, NameOf("B"), true, true)) << names;
    // With neither flag set, only names are listed and no "=" appears.
    EXPECT_EQ(names.find('='), std::string::npos);
}

TEST_F(WindowListTest, CaptionsAndClassesHoldingTheDelimiterKeepTheListsInStep)
{
    // Made first, it lies below the other in the z-order: the enumeration meets it after the window
    // whose caption and class hold "|".
    TestWindow below("WindowListTest.Below", DefWindowProcA);
    SetWindowTextA(below.get(), "below");
    TestWindow piped("WindowListTest|Piped", DefWindowProcA);
    ASSERT_NE(piped.get(), nullptr);
    SetWindowTextA(piped.get(), "left|right|");
    WindowInfoList list;
    // An empty name and pid 0 are passed with the all-windows flag, so every window is listed.
    EnumProcessWindows(true, "", 0, list);
    const int count = SUB::Count(list.Pids);
    for (const std::string* items : {&list.ExeNames, &list.Classes, &list.Handles, &list.ThreadIds, &list.Captions,
                                     &list.Visible})
        EXPECT_EQ(SUB::Count(*items), count);
    const struct {
        HWND wnd;
        const char* className;
        const char* caption;
    } windows[] = {{piped.get(), "WindowListTest!Piped", "left!right!"}, {below.get(), "WindowListTest.Below", "below"}};
    for (const auto& w : windows) {
        const int i = SUB::IndexOf(list.Handles, HandleText(w.wnd), false, -1);
        ASSERT_GE(i, 0) << w.className;
        EXPECT_EQ(SUB::GetItem(list.Classes, i, "?"), w.className);
        EXPECT_EQ(SUB::GetItem(list.Captions, i, "?"), w.caption) << w.className;
        EXPECT_EQ(SUB::GetItem(list.Pids, i, "?"), Decimal(GetCurrentProcessId())) << w.className;
        EXPECT_EQ(SUB::GetItem(list.ExeNames, i, "?"), ExtractFileName(OwnProgramPath())) << w.className;
    }
}

} // namespace
