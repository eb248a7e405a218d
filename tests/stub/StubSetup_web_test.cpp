// The web step in this process: the token check on real packages (tests/tools/packwriter.py writes
// them before the test starts), the agent copy's image, the plain-name rule, and RunWebSetup on a
// stand-in of the main window with real boxes answered as a user would, against the local HTTP server.
// The connection test is injected: under Wine the system always reports a connection.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestServer.h"
#include "MsgBoxDriver.h"
#include "PackX.h"
#include "StubGlob.h"
#include "StubSetup.h"
#include "StubWindowStandIn.h"
#include "SystemRun.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace {

// Token and web packages for these tests are looked up in this folder by name.
const std::string kFixtures = TEST_BUILD_DIR "\\fixtures\\StubSetup_web\\";
// Sentinel for g_ProcessExitCode; seeing it after a run means no exit code was set.
constexpr DWORD kNotSet = 0xDEADBEEF;

// ---- Pure parts -----------------------------------------------------------------------------------

TEST(StubSetupWeb, PlainFileNames)
{
    struct Case {
        const char* name;
        bool plain;
    };
    // Rejected names include anything with a folder or drive part, a device name even with an
    // extension ("nul.exe"), a trailing dot or blank, and a wildcard character.
    const Case cases[] = {
        {"Setup.exe", true},       {"my setup 2.0.exe", true}, {"", false},
        {"sub\\Setup.exe", false}, {"sub/Setup.exe", false},   {"..\\Setup.exe", false},
        {"..", false},             {"C:Setup.exe", false},     {"C:\\Setup.exe", false},
        {"\\\\srv\\s\\x.exe", false}, {"CON", false},          {"nul.exe", false},
        {"Setup.exe.", false},     {"Setup.exe ", false},      {"a?b.exe", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainFileName(c.name), c.plain) << "\"" << c.name << "\"";
}

TEST(StubSetupWeb, DownloadQuestionShowsTheSizeInMegabytes)
{
    struct Case {
        const char* size;
        const char* shown;
    };
    // Each "<SIZE>" in exact letter case becomes the byte count in megabytes with three
    // significant digits: 15728640 / 1048576 gives "15.0", 5505024 gives "5.25" and 524288 gives
    // "0.500". Text that is not a number, and a negative count, give "0.000"; "<size>" stays.
    const Case cases[] = {
        {"15728640", "15.0"}, {"5505024", "5.25"}, {"524288", "0.500"},
        {"", "0.000"},        {"12 MB", "0.000"}, {"-5", "0.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadQuestion("Size: <SIZE> MB, <SIZE>, <size>", c.size),
                  std::string("Size: ") + c.shown + " MB, " + c.shown + ", <size>")
            << c.size;
}

// A program image of size bytes that stores the package size stored at 0xF8 (high) and 0xFC (low).
std::string ImageWithStoredSize(size_t size, uint64_t stored)
{
    // Filled with 0x22 so that a changed byte stands out.
    std::string image(size, '\x22');
    image[0] = 'M';
    image[1] = 'Z';
    // The high and low 32 bits are each stored low byte first; a stored 30000 (0x7530) puts 0x30,
    // 0x75, 0, 0 at 0xFC and zeros at 0xF8.
    for (int i = 0; i < 4; ++i) {
        image[0xF8 + i] = static_cast<char>((stored >> 32) >> (8 * i));
        image[0xFC + i] = static_cast<char>(stored >> (8 * i));
    }
    return image;
}

TEST(StubSetupWeb, AgentImageEndsAtTheStoredSizeWithItsAgentByteSet)
{
    struct Case {
        const char* what;
        size_t size;
        uint64_t stored;
        size_t copySize;
    };
    // The copy ends at the stored size only when that size is non-zero, fits in the image and has
    // its top bit clear; otherwise it keeps the whole image. Either way the byte 5 before its end
    // becomes 1: an image of 30100 bytes storing 30000 gives 30000 bytes with byte 29995 set.
    const Case cases[] = {
        {"nothing after the stored size", 30000, 30000, 30000},
        {"100 bytes after it", 30100, 30000, 30000},
        {"20000 bytes after it", 50000, 30000, 30000},
        {"no stored size: the whole image", 30000, 0, 30000},
        {"a stored size beyond the image: the whole image", 30000, 40000, 30000},
        {"a stored size with its top bit set: the whole image", 30000, 0x8000000000000010ull, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = ImageWithStoredSize(c.size, c.stored);
        const std::string copy = WebAgentImage(image);
        ASSERT_EQ(copy.size(), c.copySize);
        EXPECT_EQ(copy[c.copySize - 5], '\x01');
        std::string expected = image.substr(0, c.copySize);
        expected[c.copySize - 5] = '\x01';
        EXPECT_EQ(copy, expected) << "only the agent byte changes";
    }
    // Five bytes leave no room for that byte, so nothing changes. With six bytes the byte at index
    // 1 is the one set, turning "MZ" into "M\x01".
    EXPECT_EQ(WebAgentImage("MZ\x22\x22\x22"), "MZ\x22\x22\x22") << "too short to hold a trailer";
    EXPECT_EQ(WebAgentImage("MZ\x22\x22\x22\x22"), std::string("M\x01\x22\x22\x22\x22"));
}

TEST(StubSetupWeb, AgentCopyOfAPackageWithDataAfterItIsReadAsAnAgent)
{
    TempDir dir("agent");
    const std::string package = ReadBytes(kFixtures + "tok_same1.exe");
    ASSERT_FALSE(package.empty());
    const std::string copyPath = dir / "Agent.exe";
    // The 20000 trailing bytes must be dropped by WebAgentImage, so the written copy is exactly
    // the package's length.
    ASSERT_TRUE(WriteBytes(copyPath, WebAgentImage(package + std::string(20000, '\xEE'))));

    const std::string copy = ReadBytes(copyPath);
    ASSERT_EQ(copy.size(), package.size());
    EXPECT_EQ(copy[copy.size() - 5], '\x01');
    // Reading the copy back through TGFileInfo shows that the set byte marks an agent and the web
    // flag and token are still found.
    const TGFileInfo agent(copyPath);
    EXPECT_TRUE(agent.GetIsAUAgent());
    EXPECT_TRUE(agent.GetIsWebSetup());
    EXPECT_TRUE(SameSetupToken(agent, TGFileInfo(kFixtures + "tok_same1.exe"))) << "the rest reads as before";
}

TEST(StubSetupWeb, SameSetupTokenOnlyForTwoEqualWellFormedTokens)
{
    struct Case {
        const char* fetched;
        const char* running;
        bool same;
    };
    const Case cases[] = {
        {"tok_same1.exe", "tok_same1.exe", true},
        {"tok_same2.exe", "tok_same1.exe", true},   // scrambled otherwise, the same token
        {"tok_case.exe", "tok_same1.exe", false},   // letter case counts
        {"tok_other.exe", "tok_same1.exe", false},
        {"tok_empty.exe", "tok_empty.exe", false},  // two missing tokens are no match
        {"tok_bad1.exe", "tok_bad2.exe", false},    // nor two identical malformed ones
        {"tok_plain.exe", "tok_plain.exe", false},  // a token item that is not scrambled is malformed
        {"tok_bad1.exe", "tok_same1.exe", false},
        {"tok_same1.exe", "tok_bad1.exe", false},
        {"no_web.exe", "tok_same1.exe", false},     // the web-setup info string is not read
        {"tok_same1.exe", "no_web.exe", false},
        {"page.html", "tok_empty.exe", false},      // an HTML page against a package without token
        {"missing.exe", "tok_empty.exe", false},
    };
    // Both sides are read from files, so a missing file or an HTML page gives no token and can
    // never match.
    for (const Case& c : cases)
        EXPECT_EQ(SameSetupToken(TGFileInfo(kFixtures + c.fetched), TGFileInfo(kFixtures + c.running)), c.same)
            << c.fetched << " against " << c.running;
}

// IsOtherExistingFile must treat this program's own file as not other under every spelling: upper
// case, the 8.3 short name and a path with "\.\". It is true only for another existing file, never
// for a missing one or a folder.
TEST(StubSetupWeb, TheRunningProgramsOwnFileIsNeverTheLocalSetupFile)
{
    const std::string own = OwnProgramPath();
    char shortPath[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameA(own.c_str(), shortPath, MAX_PATH), 0u);
    const size_t slash = own.rfind('\\');
    // Builds the folder, then "\.\", then the file name, a path that names the same file.
    const std::string dotted = own.substr(0, slash) + "\\.\\" + own.substr(slash + 1);
    TempDir dir("own");
    WriteBytes(dir / "Setup.exe", "x");

    EXPECT_FALSE(IsOtherExistingFile(own));
    EXPECT_FALSE(IsOtherExistingFile(UpperText(own)));
    EXPECT_FALSE(IsOtherExistingFile(shortPath));
    EXPECT_FALSE(IsOtherExistingFile(dotted));
    EXPECT_TRUE(IsOtherExistingFile(dir / "Setup.exe"));
    EXPECT_FALSE(IsOtherExistingFile(dir / "missing.exe"));
    EXPECT_FALSE(IsOtherExistingFile(dir.path())) << "a folder is no file";
}

// ---- RunWebSetup in this process --------------------------------------------------------------------

// The running program's package for one test: g_OwnPackage points to a fixture.
class RunningPackage {
public:
    // Points g_OwnPackage at a fixture's TGFileInfo for the object's lifetime. The destructor
    // restores the old pointer before info_ is destroyed, so the global never points at a
    // destroyed object.
    explicit RunningPackage(const std::string& fixture) : info_(kFixtures + fixture), saved_(g_OwnPackage)
    {
        g_OwnPackage = &info_;
    }
    ~RunningPackage() { g_OwnPackage = saved_; }

private:
    TGFileInfo info_;
    TGFileInfo* saved_;
};

// TEMP and TMP of this process point to a folder of the test until it goes.
class TempFolderOverride {
public:
    // The old values are saved before the override, and the destructor writes them back.
    explicit TempFolderOverride(const std::string& folder) : tmp_(Get("TMP")), temp_(Get("TEMP"))
    {
        SetEnvironmentVariableA("TMP", folder.c_str());
        SetEnvironmentVariableA("TEMP", folder.c_str());
    }
    ~TempFolderOverride()
    {
        SetEnvironmentVariableA("TMP", tmp_.c_str());
        SetEnvironmentVariableA("TEMP", temp_.c_str());
    }

private:
    // Returns "" when the variable is missing or its value does not fit in the buffer, since the
    // API then returns the size it needs.
    static std::string Get(const char* name)
    {
        char value[MAX_PATH * 2] = {};
        const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
        return n < sizeof value ? std::string(value, n) : std::string();
    }
    std::string tmp_, temp_;
};

// The connection test's answer for this test.
std::atomic<bool> g_online{true};
std::string g_offlineText;

// Stands in for the system connection test: it reports g_online and hands back g_offlineText only
// when offline.
bool InjectedConnectionTest(std::string& errText)
{
    errText = g_online ? "" : g_offlineText;
    return g_online;
}

class ConnectionOverride {
public:
    // Sets the answer before installing the hook, so the first call already sees it; the
    // destructor installs nullptr again.
    ConnectionOverride(bool online, const std::string& offlineText)
    {
        g_online = online;
        g_offlineText = offlineText;
        SetWebConnectionTest(InjectedConnectionTest);
    }
    ~ConnectionOverride() { SetWebConnectionTest(nullptr); }
};

struct SeenBox {
    std::string title, text;
};

// Answers the boxes of the calling thread one after the other, from a thread of its own: the first
// box gets the first answer (a button caption without "&"), and so on; a box beyond the answers is
// recorded and closed.
class BoxSeries {
public:
    // threadId_ is the constructing thread, whose boxes are answered. thread_ is declared last, so
    // it starts only after answers_, threadId_, seen_ and stop_ are initialised.
    explicit BoxSeries(std::vector<std::string> answers)
        : answers_(std::move(answers)), threadId_(GetCurrentThreadId()), thread_([this] { Run(); })
    {
    }
    ~BoxSeries() { Finish(); }

    // seen_ is written by the answering thread, so callers read Seen only after Finish has joined
    // it, as every test here does.
    void Finish()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    const std::vector<SeenBox>& Seen() const { return seen_; }

private:
    void Run()
    {
        const DWORD start = GetTickCount();
        // Polls every 5 ms until stopped, giving up after 120 seconds.
        while (!stop_ && GetTickCount() - start < 120000) {
            const HWND box = FindMsgBoxOfThread(threadId_);
            if (!box) {
                Sleep(5);
                continue;
            }
            DWORD_PTR ignored = 0;
            // Waits, at most 10 seconds, until the box's thread handles messages, so the box is up
            // before its title, text and buttons are read.
            SendMessageTimeoutA(box, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
            const MsgBoxView view(box, threadId_);
            seen_.push_back({view.Title(), view.PaneText()});
            const size_t index = seen_.size() - 1;
            bool pressed = false;
            if (index < answers_.size())
                for (HWND button : view.Buttons()) {
                    std::string caption = GetWindowCaption(button);
                    caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
                    if (caption == answers_[index]) {
                        view.Click(button);
                        pressed = true;
                        break;
                    }
                }
            // A box past the answers, or one without a matching button, is still recorded and then
            // closed with WM_CLOSE.
            if (!pressed)
                PostMessageA(box, WM_CLOSE, 0, 0);
            // Waits up to 2000 × 5 ms, ten seconds, for the box to go, so the same box is not seen
            // and counted twice.
            for (int i = 0; i < 2000 && IsWindow(box) && IsWindowVisible(box); ++i)
                Sleep(5);
        }
    }

    std::vector<std::string> answers_;
    DWORD threadId_;
    std::vector<SeenBox> seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class StubSetupWebRun : public ::testing::Test {
protected:
    StubWindowStandIn window_{10, 10, false, true};
};

TEST_F(StubSetupWebRun, DeclinedOrOfflineNothingIsFetched)
{
    struct Case {
        const char* what;
        const char* package;
        bool online;
        const char* offlineText;
        std::vector<std::string> answers;
        std::vector<std::vector<std::string>> boxes;  // per box: the title, then parts of its text
        DWORD exitCode;
    };
    const std::vector<std::string> question = {"Web question", "Fetch 15.0 MB? (15.0 MB, not <size>)"};
    // Offline runs show one error whose system text follows a blank line. web_confirm.exe asks its
    // question first, and a decline while offline is still followed by the error and the failure
    // code. A decline while online ends with the cancel code and no further box.
    const Case cases[] = {
        {"offline", "web_plain.exe", false, "Cable unplugged", {"OK"},
         {{"Web setup error", "Offline here.\r\nNo download\r\n\r\nCable unplugged"}}, kExitRunFailed},
        {"offline without a system text", "web_plain.exe", false, "", {"OK"},
         {{"Web setup error", "Offline here.\r\nNo download"}}, kExitRunFailed},
        {"declined while offline: the error replaces the answer", "web_confirm.exe", false, "Cable unplugged",
         {"No", "OK"}, {question, {"Web setup error", "Offline here.\r\nNo download\r\n\r\nCable unplugged"}},
         kExitRunFailed},
        {"declined while online: no box", "web_confirm.exe", true, "", {"No"}, {question}, kExitUserCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("web");
        const std::string temp = dir / "Temp";
        ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
        TempFolderOverride tempOverride(temp);
        RunningPackage running(c.package);
        ConnectionOverride connection(c.online, c.offlineText);
        ServedFolder served("web");
        // Setup.exe is on offer so that an empty request list shows the run chose not to fetch,
        // not that there was nothing to fetch.
        ASSERT_TRUE(served.PutCopy("Setup.exe", kFixtures + "tok_same1.exe"));
        g_ProcessExitCode = kNotSet;

        BoxSeries boxes(c.answers);
        RunWebSetup(dir / "work", served.Url(), "Setup.exe");
        boxes.Finish();

        EXPECT_EQ(g_ProcessExitCode, c.exitCode);
        ASSERT_EQ(boxes.Seen().size(), c.boxes.size());
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            EXPECT_EQ(boxes.Seen()[i].title, c.boxes[i][0]);
            for (size_t k = 1; k < c.boxes[i].size(); ++k)
                EXPECT_NE(boxes.Seen()[i].text.find(c.boxes[i][k]), std::string::npos) << boxes.Seen()[i].text;
        }
        // With no system text, the message must not end in the blank line that would come before
        // it.
        if (std::string(c.offlineText).empty() && !c.online) {
            EXPECT_EQ(boxes.Seen().back().text.find("No download\r\n\r\n"), std::string::npos)
                << "no empty lines for a missing system text";
        }
        // The label caption is set even when the run stops before fetching.
        EXPECT_EQ(GetWindowCaption(window_.Label()), "Fetching the setup");
        EXPECT_TRUE(served.Requests().empty()) << "nothing was fetched";
        EXPECT_TRUE(IsFolderEmpty(temp));
        EXPECT_FALSE(DirExists(dir / "work")) << "nothing was extracted";
    }
}

TEST_F(StubSetupWebRun, ASetupFileNameThatIsNoPlainNameIsRefusedBeforeAnythingIsDeletedOrFetched)
{
    const char* const names[] = {"..\\victim.txt", "sub\\Setup.exe", "sub/Setup.exe", "C:Setup.exe",
                                 "CON",            "Setup.exe.",     ""};
    // victim.txt lies one level above TEMP and sub\Setup.exe inside it, where "..\victim.txt" and
    // "sub\Setup.exe" would lead; both must keep their content and nothing may be requested.
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TempDir dir("name");
        const std::string temp = dir / "Temp";
        ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA((temp + "\\sub").c_str(), nullptr));
        ASSERT_TRUE(WriteBytes(dir / "victim.txt", "keep me"));
        ASSERT_TRUE(WriteBytes(temp + "\\sub\\Setup.exe", "keep me"));
        TempFolderOverride tempOverride(temp);
        RunningPackage running("web_plain.exe");
        ConnectionOverride connection(true, "");
        ServedFolder served("name");
        g_ProcessExitCode = kNotSet;

        BoxSeries boxes({"OK"});
        RunWebSetup(dir / "work", served.Url(), name);
        boxes.Finish();

        EXPECT_EQ(g_ProcessExitCode, kExitRunFailed);
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].title, "Web setup error");
        EXPECT_NE(boxes.Seen()[0].text.find(std::string("Invalid setup file name: ") + name), std::string::npos)
            << boxes.Seen()[0].text;
        EXPECT_EQ(ReadBytes(dir / "victim.txt"), "keep me");
        EXPECT_EQ(ReadBytes(temp + "\\sub\\Setup.exe"), "keep me");
        EXPECT_TRUE(served.Requests().empty());
    }
}

// A folder named Setup.exe in TEMP cannot be deleted as a file, so the step must fail with "Unable
// to delete" before any request and leave the folder in place.
TEST_F(StubSetupWebRun, ADownloadTargetThatCannotBeDeletedFailsTheStep)
{
    TempDir dir("stuck");
    const std::string temp = dir / "Temp";
    ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((temp + "\\Setup.exe").c_str(), nullptr));
    TempFolderOverride tempOverride(temp);
    RunningPackage running("web_plain.exe");
    ConnectionOverride connection(true, "");
    ServedFolder served("stuck");
    ASSERT_TRUE(served.PutCopy("Setup.exe", kFixtures + "tok_same1.exe"));
    g_ProcessExitCode = kNotSet;

    BoxSeries boxes({"OK"});
    RunWebSetup(dir / "work", served.Url(), "Setup.exe");
    boxes.Finish();

    EXPECT_EQ(g_ProcessExitCode, kExitRunFailed);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_NE(boxes.Seen()[0].text.find("Unable to delete " + temp + "\\Setup.exe"), std::string::npos)
        << boxes.Seen()[0].text;
    EXPECT_TRUE(served.Requests().empty());
    EXPECT_TRUE(DirExists(temp + "\\Setup.exe"));
}

// The current directory is moved to the CD root, which holds a Setup.exe. An empty source must not
// lead to that file, and the offline answer makes the expected box the offline error.
TEST_F(StubSetupWebRun, AnEmptySourceNamesNoFolder)
{
    // "\Setup.exe" would be the root of the current drive: here the pretend CD drive, which holds one.
    const std::string root = CdDriveRoot();
    ASSERT_TRUE(WriteBytes(root + "Setup.exe", "not a package"));
    char savedDir[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, savedDir);
    ASSERT_TRUE(SetCurrentDirectoryA(root.c_str()));
    TempDir dir("empty");
    const std::string temp = dir / "Temp";
    ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
    TempFolderOverride tempOverride(temp);
    RunningPackage running("web_plain.exe");
    ConnectionOverride connection(false, "");
    g_ProcessExitCode = kNotSet;

    BoxSeries boxes({"OK"});
    RunWebSetup(dir / "work", "", "Setup.exe");
    boxes.Finish();
    // The directory and the planted file are restored before the checks, so a failed ASSERT cannot
    // leave them behind.
    SetCurrentDirectoryA(savedDir);
    DeleteFileA((root + "Setup.exe").c_str());

    EXPECT_EQ(g_ProcessExitCode, kExitRunFailed);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_NE(boxes.Seen()[0].text.find("Offline here."), std::string::npos)
        << "the file at the drive root was taken: " << boxes.Seen()[0].text;
}

} // namespace

namespace {

// DownloadTargetName inserts "_" and the process id before the last extension of the file name
// only: "setup.tar.exe" gives "setup.tar_1234.exe", a dot in the folder name is no extension, and
// a name without one gets the suffix at its end.
TEST(StubSetupWebParts, ADownloadTargetTakenByAnotherRunGetsTheProcessIdBeforeItsExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\T\\Setup.exe", "C:\\T\\Setup_1234.exe"},
        {"C:\\T\\setup.tar.exe", "C:\\T\\setup.tar_1234.exe"},
        {"C:\\T\\Setup", "C:\\T\\Setup_1234"},
        {"C:\\T.dir\\Setup", "C:\\T.dir\\Setup_1234"},
    };
    for (const auto& [target, name] : cases)
        EXPECT_EQ(DownloadTargetName(target, 1234), name) << target;
}

} // namespace
