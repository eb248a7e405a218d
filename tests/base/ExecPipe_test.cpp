// The piped runner: command lines, single pipe reads, and real console programs (fixtures/
// ConsoleProgram.exe, copied under a name with this test's process id) run under Wine. Every run that
// could hang runs under a watchdog that ends the copies, so a fault fails the test in seconds.
#include <gtest/gtest.h>

#include <thread>

#include "ExecPipe.h"
#include "KMsgBox.h"
#include "OutputPattern.h"
#include "Processes.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace {

const bool kEndsDescendants = EndDescendantsAtExit();

struct PipedRun {
    bool ok = false;
    DWORD exitCode = 12345;
    std::string out, err;
    int64_t ms = 0;
    bool hung = false;
};

class ExecPipeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kEndsDescendants);
        name_ = "PipeConsole" + std::to_string(GetCurrentProcessId()) + ".exe";
        program_ = dir_ / name_;
        ASSERT_TRUE(CopyFileA(FixturePath("ConsoleProgram.exe").c_str(), program_.c_str(), FALSE));
    }
    void TearDown() override { KillProgramsNamed(name_); }

    // RunPiped under a watchdog that ends every copy of the console program after watchMs.
    PipedRun Run(const std::string& program, const std::string& params, const PipeCallback& callback = nullptr,
                 DWORD timeLimitMs = 0, DWORD watchMs = 20000)
    {
        PipedRun run;
        Watchdog watchdog(watchMs, [this] { KillProgramsNamed(name_); });
        const int64_t start = PerfMilliseconds();
        run.ok = RunPiped(program, params, SW_HIDE, run.exitCode, run.out, run.err, 1, callback, timeLimitMs);
        run.ms = PerfMilliseconds() - start;
        run.hung = watchdog.Fired();
        return run;
    }
    PipedRun Run(const std::string& params) { return Run(program_, params); }

    TempDir dir_{"pipe"};
    std::string name_;
    std::string program_;
};

TEST(ExecPipeCommandLine, QuotesAProgramWithABlank)
{
    const struct {
        const char* program;
        const char* params;
        const char* expected;
    } cases[] = {
        {"C:\\tmp dir\\Vizava.exe", "/x /y", "\"C:\\tmp dir\\Vizava.exe\" /x /y"},
        {"C:\\tmp dir\\Vizava.exe", "", "\"C:\\tmp dir\\Vizava.exe\""},
        {"C:\\tmp\\Vizava.exe", "/x", "C:\\tmp\\Vizava.exe /x"},
        {"C:\\tmp\\Vizava.exe", "", "C:\\tmp\\Vizava.exe"},
        {"\"C:\\tmp dir\\Vizava.exe\"", "/x", "\"C:\\tmp dir\\Vizava.exe\" /x"},  // already quoted
        {"C:\\a\"b c.exe", "", "C:\\a\"b c.exe"},                                  // a quote inside: unchanged
        {"tasklist.exe", "/FO csv", "tasklist.exe /FO csv"},
        {"p.exe", " ", "p.exe  "},
        {"", "/x", " /x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildPipedCommandLine(c.program, c.params), c.expected) << c.program << "|" << c.params;
}

TEST(ExecPipeRead, ReadsWhatWaitsConvertedAndCutAtZero)
{
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    auto write = [&](const std::string& bytes) {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(writeEnd, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    };
    std::vector<std::string> pieces;
    const PipeCallback record = [&](const std::string& piece, bool&) { pieces.push_back(piece); };
    bool abort = false;
    std::string text = "x";

    EXPECT_FALSE(ReadPipeChunk(readEnd, text, abort, record));  // nothing waits
    EXPECT_EQ(text, "x");
    EXPECT_TRUE(pieces.empty());

    write("ab\x81");  // OEM 437 u-umlaut
    EXPECT_FALSE(ReadPipeChunk(readEnd, text, abort, record));
    EXPECT_EQ(text, "xab\xFC");
    write(std::string("cd\0ef", 5));  // a zero byte ends the piece
    EXPECT_FALSE(ReadPipeChunk(readEnd, text, abort, nullptr));
    EXPECT_EQ(text, "xab\xFC" "cd");
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], "ab\xFC");
    EXPECT_FALSE(abort);

    CloseHandle(writeEnd);
    EXPECT_FALSE(ReadPipeChunk(readEnd, text, abort, record));  // broken pipe
    CloseHandle(readEnd);
}

TEST(ExecPipeRead, TellsWhenMoreWaitsThanOneRead)
{
    // A pipe that holds more than one read (Wine's default pipes hold 4096 bytes).
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 65536));
    const std::string bytes = OutputPattern('p', kPipeReadSize + 5);
    std::thread writer([&] {
        DWORD written = 0;
        WriteFile(writeEnd, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    });
    DWORD waiting = 0;
    for (int i = 0; i < 200 && waiting < bytes.size(); ++i) {
        Sleep(10);
        PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr);
    }
    // Everything is read in any case, so that the writer ends.
    std::string text;
    bool abort = false;
    const bool more = ReadPipeChunk(readEnd, text, abort, nullptr);
    const size_t firstRead = text.size();
    for (int i = 0; i < 1000 && text.size() < bytes.size(); ++i)
        if (!ReadPipeChunk(readEnd, text, abort, nullptr))
            Sleep(1);
    writer.join();
    EXPECT_EQ(waiting, bytes.size());
    EXPECT_TRUE(more);
    EXPECT_EQ(firstRead, kPipeReadSize);
    EXPECT_EQ(text, bytes);
    EXPECT_FALSE(ReadPipeChunk(readEnd, text, abort, nullptr));
    CloseHandle(writeEnd);
    CloseHandle(readEnd);
}

TEST_F(ExecPipeTest, OutputAndExitCode)
{
    const struct {
        const char* params;
        std::string out;
        DWORD exitCode;
        bool ok;
    } cases[] = {
        {"--bytes=48690D0A", "Hi\r\n", 0, true},
        {"--bytes=4869 --exit=3", "Hi", 3, false},
        {"--bytes=81", "\xFC", 0, true},                       // OEM 0x81 arrives as ANSI u-umlaut
        {"--bytes=61620063640A", "ab", 0, true},               // cut at the zero byte
        {"--exit=259", "", 259, false},                       // STILL_ACTIVE as a real exit code
        {"", "", 0, true},
    };
    for (const auto& c : cases) {
        const PipedRun run = Run(c.params);
        EXPECT_FALSE(run.hung) << c.params;
        EXPECT_EQ(run.out, c.out) << c.params;
        EXPECT_EQ(run.err, "") << c.params;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.params;
        EXPECT_EQ(run.ok, c.ok) << c.params;
    }
}

TEST_F(ExecPipeTest, LargeInterleavedOutputArrivesWholeAndInOrder)
{
    // Both pipes must be read in turn: a program blocked on a full error pipe writes no more output.
    const std::string out = OutputPattern('o', 1 << 20), err = OutputPattern('e', 100 * 1024);
    const PipedRun plain = Run(program_, "--out=1048576 --err=102400", nullptr, 0, 60000);
    EXPECT_FALSE(plain.hung);
    EXPECT_TRUE(plain.ok);
    EXPECT_TRUE(plain.out == out) << plain.out.size() << " bytes of output";
    EXPECT_TRUE(plain.err == err) << plain.err.size() << " bytes of error output";

    size_t seen = 0;
    const PipedRun withCallback =
        Run(program_, "--out=1048576 --err=102400", [&](const std::string& piece, bool&) { seen += piece.size(); }, 0,
            60000);
    EXPECT_FALSE(withCallback.hung);
    EXPECT_TRUE(withCallback.out == out) << withCallback.out.size() << " bytes of output";
    EXPECT_TRUE(withCallback.err == err) << withCallback.err.size() << " bytes of error output";
    EXPECT_EQ(seen, out.size() + err.size());
}

TEST_F(ExecPipeTest, ProgramPathWithABlankRunsThatProgram)
{
    // Unquoted, "<dir>\pipe dir\Console.exe" would start "<dir>\pipe.exe" (a tasklist stand-in that
    // leaves a log beside itself).
    const std::string folder = dir_ / "pipe dir";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string program = folder + "\\Console Program.exe";
    ASSERT_TRUE(CopyFileA(program_.c_str(), program.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(FixturePath("FakeTasklist.exe").c_str(), (dir_ / "pipe.exe").c_str(), FALSE));
    const PipedRun run = Run(program, "--bytes=6F6B");
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "ok");
    EXPECT_FALSE(FileExists(dir_ / "tasklist.log"));
}

TEST_F(ExecPipeTest, ProgramThatCannotStart)
{
    std::vector<std::string> pieces;
    const PipeCallback record = [&](const std::string& piece, bool&) { pieces.push_back(piece); };
    const std::string missing = dir_ / "missing.exe";
    PipedRun run = Run(missing, "/x", record);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.exitCode, kPipedStartFailedCode);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, missing + " /x --- " + GetLastErrorText(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], run.err + "\r\n");

    // The reason quotes the first 256 characters of the command line.
    const std::string params(600, 'p');
    run = Run(missing, params);
    EXPECT_EQ(run.err, (missing + " " + params).substr(0, 256) + " --- " + GetLastErrorText(ERROR_FILE_NOT_FOUND));

    // The system takes at most 32766 characters.
    const std::string prefix = program_ + " --bytes=6F6B --pad=";
    run = Run(program_, "--bytes=6F6B --pad=" + std::string(32766 - prefix.size(), 'x'));
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "ok");
    run = Run(program_, "--bytes=6F6B --pad=" + std::string(32767 - prefix.size(), 'x'), record);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.exitCode, kPipedStartFailedCode);
    EXPECT_EQ(run.err, "Command line is too long");
    EXPECT_EQ(pieces.back(), "Command line is too long\r\n");
}

TEST_F(ExecPipeTest, CallbackAbortEndsTheProgram)
{
    int calls = 0;
    const PipedRun run = Run(program_, "--forever", [&](const std::string&, bool& abort) { abort = ++calls >= 3; });
    EXPECT_FALSE(run.hung);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.exitCode, kPipedAbortCode);
    EXPECT_EQ(run.out.compare(0, 6, "tick\r\n"), 0) << run.out;
    EXPECT_FALSE(ProgramNamedRuns(name_));
}

TEST_F(ExecPipeTest, TimeLimitEndsTheProgram)
{
    PipedRun run = Run(program_, "--sleep", nullptr, 1000);
    EXPECT_FALSE(run.hung);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.exitCode, kPipedAbortCode);
    EXPECT_GE(run.ms, 1000);
    EXPECT_LT(run.ms, 8000);
    EXPECT_FALSE(ProgramNamedRuns(name_));

    run = Run(program_, "--bytes=6F6B", nullptr, 30000);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "ok");
}

bool g_stopAsked = false;

void CALLBACK AskStop(HWND, UINT, UINT_PTR, DWORD)
{
    g_stopAsked = true;
}

TEST_F(ExecPipeTest, AStopSeenWhileTheProgramRunsEndsItAtOnce)
{
    // The stop arrives as a message (here a timer's), which the wait dispatches; the program is ended
    // then, long before its time limit.
    g_stopAsked = false;
    SetModalStopCheck([] { return g_stopAsked; });
    const UINT_PTR timer = SetTimer(nullptr, 0, 300, AskStop);
    const PipedRun run = Run(program_, "--sleep", nullptr, 30000);
    KillTimer(nullptr, timer);
    SetModalStopCheck(nullptr);
    EXPECT_TRUE(g_stopAsked);
    EXPECT_FALSE(run.hung);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.exitCode, kPipedAbortCode);
    EXPECT_LT(run.ms, 5000);
    EXPECT_FALSE(ProgramNamedRuns(name_));
}

TEST_F(ExecPipeTest, ProgramReadingItsInputSeesItsEnd)
{
    // Only the child may hold its input pipe: the runner's own end is closed after the start and is
    // not inherited, so the program's read ends at once.
    const PipedRun run = Run("--stdin --bytes=2E");
    EXPECT_FALSE(run.hung);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.out, "stdin 0\r\n.");
}

TEST_F(ExecPipeTest, GrandchildHoldingThePipesIsNotWaitedFor)
{
    const PipedRun run = Run("--grandchild --bytes=2E");
    EXPECT_FALSE(run.hung);
    EXPECT_TRUE(run.ok);
    EXPECT_LT(run.ms, 10000);
    ASSERT_EQ(run.out.compare(0, 11, "grandchild "), 0) << run.out;
    const DWORD grandchild = static_cast<DWORD>(std::strtoul(run.out.c_str() + 11, nullptr, 10));
    EXPECT_EQ(run.out.back(), '.');
    EXPECT_TRUE(ProgramNamedRuns(name_));  // still running when the run is over
    KillPid(grandchild);
}

} // namespace
