// Files: the command (and, for older systems, the batch) that deletes a program's file after it has
// ended: their texts, and real runs of a helper program that starts it and exits, and of a command and
// a batch that have to give up.
#include <gtest/gtest.h>

#include "Files.h"
#include "Handles.h"
#include "TestSupport.h"
#include "Utils.h"

using testing_support::DirExists;
using testing_support::FileExists;
using testing_support::TempDir;

namespace {

// Polls cond every 100 ms for at most timeoutMs; its last answer.
template <typename Cond>
bool WaitFor(Cond cond, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!cond()) {
        if (GetTickCount() - start > timeoutMs)
            return cond();
        Sleep(100);
    }
    return true;
}

TEST(FilesSelfDelete, BatchText)
{
    EXPECT_EQ(SelfDeleteBatchName(1234), "_DEL_ME_1234.BAT");
    EXPECT_EQ(SelfDeleteBatch("C:\\T\\SETUP_1\\Y_Setup.exe", "C:\\T\\SETUP_1", "C:\\T\\_DEL_ME_7.BAT", true, true),
              "@ECHO OFF\r\n"
              "SET N=\r\n"
              "SET M=\r\n"
              ":START\r\n"
              "DEL /F \"C:\\T\\SETUP_1\\Y_Setup.exe\"\r\n"
              "IF NOT EXIST \"C:\\T\\SETUP_1\\Y_Setup.exe\" RD \"C:\\T\\SETUP_1\"\r\n"
              "IF NOT EXIST \"C:\\T\\SETUP_1\" GOTO DONE\r\n"
              "SET N=%N%x\r\n"
              "IF NOT \"%N%\"==\"xxxxxxxxxx\" GOTO WAIT\r\n"
              "SET N=\r\n"
              "SET M=%M%x\r\n"
              "IF \"%M%\"==\"xxxxxxxxxxxx\" GOTO DONE\r\n"
              ":WAIT\r\n"
              "ping -n 2 127.0.0.1 >nul\r\n"
              "GOTO START\r\n"
              ":DONE\r\n"
              "DEL \"C:\\T\\_DEL_ME_7.BAT\"\r\n");

    const std::string withoutDir = SelfDeleteBatch("C:\\A\\X_Agent.exe", "C:\\A", "C:\\T\\_DEL_ME_7.BAT", false, true);
    EXPECT_EQ(withoutDir.find("RD "), std::string::npos);
    EXPECT_NE(withoutDir.find("IF NOT EXIST \"C:\\A\\X_Agent.exe\" GOTO DONE\r\n"), std::string::npos);
    EXPECT_NE(withoutDir.find(":DONE\r\nDEL \"C:\\T\\_DEL_ME_7.BAT\"\r\n"), std::string::npos);

    // Older systems have no DEL /F: the read-only attribute goes first.
    EXPECT_NE(SelfDeleteBatch("C:\\A\\X.exe", "C:\\A", "C:\\T\\B.BAT", false, false)
                  .find(":START\r\nATTRIB -R \"C:\\A\\X.exe\"\r\nDEL \"C:\\A\\X.exe\"\r\nIF NOT EXIST"),
              std::string::npos);
    EXPECT_NE(SelfDeleteBatch("C:\\A\\X.exe", "C:\\A", "C:\\T\\B.BAT", false, true, 3).find("\"%M%\"==\"xxx\""),
              std::string::npos);
}

TEST(FilesSelfDelete, CommandText)
{
    EXPECT_EQ(SelfDeleteCommand("C:\\W\\S\\", true),
              "\"C:\\W\\S\\cmd.exe\" /Q /D /V:OFF /S /C \"for /L %i in (1,1,120) do ("
              "\"C:\\W\\S\\ping.exe\" -n 2 127.0.0.1 >nul & del /F \"%STUB_SELF%\" >nul 2>&1 & "
              "if not exist \"%STUB_SELF%\" rd \"%STUB_SELF_DIR%\" >nul 2>&1 & if not exist \"%STUB_SELF_DIR%\" exit)\"");
    EXPECT_EQ(SelfDeleteCommand("C:\\W\\S\\", false, 1),
              "\"C:\\W\\S\\cmd.exe\" /Q /D /V:OFF /S /C \"for /L %i in (1,1,10) do ("
              "\"C:\\W\\S\\ping.exe\" -n 2 127.0.0.1 >nul & del /F \"%STUB_SELF%\" >nul 2>&1 & "
              "if not exist \"%STUB_SELF%\" exit)\"");
}

TEST(FilesSelfDelete, BatchPathsAreOemTextWithoutExpansion)
{
    ASSERT_EQ(GetACP(), 1252u);
    ASSERT_EQ(GetOEMCP(), 437u);
    struct Case {
        std::string exe, batchPath;  // batchPath empty: no batch can be written
    } const cases[] = {
        {"C:\\100% sure\\a.exe", "C:\\100%% sure\\a.exe"},
        {"C:\\%PATH%\\a.exe", "C:\\%%PATH%%\\a.exe"},
        {"C:\\Gr\xFC\xDF\xE4\\a.exe", "C:\\Gr\x81\xE1\x84\\a.exe"},  // u-umlaut, sharp s, a-umlaut
        {"C:\\a & b (c)\\a.exe", "C:\\a & b (c)\\a.exe"},             // quoted, so kept as they are
        {"C:\\Euro\x80\\a.exe", ""},                                  // no OEM form
        {"C:\\\xC3\\a.exe", ""},
    };
    for (const Case& c : cases) {
        const std::string text = SelfDeleteBatch(c.exe, "C:\\A", "C:\\T\\B.BAT", false, true);
        if (c.batchPath.empty())
            EXPECT_EQ(text, "") << c.exe;
        else
            EXPECT_NE(text.find("DEL /F \"" + c.batchPath + "\"\r\n"), std::string::npos) << c.exe;
    }
    // The folder counts only when it is to be removed; the batch path always.
    EXPECT_NE(SelfDeleteBatch("C:\\A\\a.exe", "C:\\\x80", "C:\\T\\B.BAT", false, true), "");
    EXPECT_EQ(SelfDeleteBatch("C:\\A\\a.exe", "C:\\\x80", "C:\\T\\B.BAT", true, true), "");
    EXPECT_EQ(SelfDeleteBatch("C:\\A\\a.exe", "C:\\A", "C:\\\x80\\B.BAT", false, true), "");
}

// Starts a copy of the helper in folder and waits for it to end; its process id, 0 on failure.
DWORD RunHelperCopy(const std::string& exe, bool removeDir)
{
    std::string cmd = '"' + exe + '"' + (removeDir ? " /removeDir" : "");
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return 0;
    FileHandle process(pi.hProcess);
    FileHandle thread(pi.hThread);
    if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        return 0;
    }
    return pi.dwProcessId;
}

TEST(FilesSelfDelete, ProgramFileAndFolderGoAfterTheProgramEnds)
{
    TempDir work("selfdel");
    // A folder name that the command processor would misread if it stood on its command line. (A
    // defined variable's name between two "%" would do too on Windows, but Wine's command processor
    // expands it again inside the value of the variable that carries the path.)
    const std::string folder = work / "SETUP 1% & (x) ^ 100% \xE4";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string exe = folder + "\\Y_Setup.exe";
    ASSERT_TRUE(CopyFileA(SELF_DELETE_HELPER, exe.c_str(), FALSE));
    ASSERT_TRUE(SetFileAttributesA(exe.c_str(), FILE_ATTRIBUTE_READONLY));

    const DWORD pid = RunHelperCopy(exe, true);
    ASSERT_NE(pid, 0u);
    const std::string bat = GetTempDir(true) + SelfDeleteBatchName(pid);
    EXPECT_TRUE(WaitFor([&] { return !FileExists(exe) && !DirExists(folder) && !FileExists(bat); }, 30000))
        << "exe " << FileExists(exe) << ", folder " << DirExists(folder) << ", batch " << FileExists(bat);
}

TEST(FilesSelfDelete, AFolderHeldForAMomentAfterTheProgramEndedStillGoes)
{
    // Another program holds the folder (as one does that lists it) until a few seconds after the
    // program has ended and its file is gone: the first removal of the folder fails, a later one not.
    TempDir work("selfdel");
    const std::string folder = work / "SETUP_2";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string exe = folder + "\\Y_Setup.exe";
    ASSERT_TRUE(CopyFileA(SELF_DELETE_HELPER, exe.c_str(), FALSE));
    FileHandle holder(CreateFileA(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(holder);

    const DWORD pid = RunHelperCopy(exe, true);
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(WaitFor([&] { return !FileExists(exe); }, 30000)) << "the program's file stayed";
    Sleep(2500);  // the command tries to remove the folder meanwhile
    EXPECT_TRUE(DirExists(folder));
    // Nothing that runs meanwhile lies where the user's other programs could change it.
    const std::string bat = GetTempDir(true) + SelfDeleteBatchName(pid);
    EXPECT_FALSE(FileExists(bat));
    holder.reset();
    EXPECT_TRUE(WaitFor([&] { return !DirExists(folder) && !FileExists(bat); }, 30000))
        << "folder " << DirExists(folder) << ", batch " << FileExists(bat);
}

TEST(FilesSelfDelete, ShortNamesStandInForPathsWithoutAnOemForm)
{
    TempDir work("selfdel");
    const std::string folder = work / "Euro \x80 sign";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string exe = folder + "\\Y_Setup.exe";
    ASSERT_TRUE(CopyFileA(SELF_DELETE_HELPER, exe.c_str(), FALSE));
    ASSERT_EQ(SelfDeleteBatch(exe, folder, "C:\\T\\B.BAT", true, true), "");

    const DWORD pid = RunHelperCopy(exe, true);
    ASSERT_NE(pid, 0u);
    const std::string bat = GetTempDir(true) + SelfDeleteBatchName(pid);
    EXPECT_TRUE(WaitFor([&] { return !FileExists(exe) && !DirExists(folder) && !FileExists(bat); }, 30000));
}

TEST(FilesSelfDelete, FolderStaysWithoutRemoveDir)
{
    TempDir work("selfdel");
    const std::string exe = work / "X_Agent.exe";
    ASSERT_TRUE(CopyFileA(SELF_DELETE_HELPER, exe.c_str(), FALSE));

    const DWORD pid = RunHelperCopy(exe, false);
    ASSERT_NE(pid, 0u);
    const std::string bat = GetTempDir(true) + SelfDeleteBatchName(pid);
    EXPECT_TRUE(WaitFor([&] { return !FileExists(exe) && !FileExists(bat); }, 30000));
    EXPECT_TRUE(DirExists(work.path()));
}

TEST(FilesSelfDelete, NoProgramFromTheTemporaryOrTheProgramsFolderRuns)
{
    // A ping.exe planted in the temporary folder and beside the program is never run: the command runs
    // in the system folder and names the system's ping by its path.
    TempDir work("selfdel");
    const std::string temp = work / "Temp";
    const std::string folder = work / "SETUP_3";
    ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    for (const std::string& dir : {temp, folder})
        ASSERT_TRUE(CopyFileA(PLANTED_PROGRAM, (dir + "\\ping.exe").c_str(), FALSE)) << dir;
    const std::string exe = folder + "\\Y_Setup.exe";
    ASSERT_TRUE(CopyFileA(SELF_DELETE_HELPER, exe.c_str(), FALSE));
    // The helper's temporary folder is the test's own (TMP comes before TEMP).
    char oldTmp[MAX_PATH] = {};
    char oldTemp[MAX_PATH] = {};
    const DWORD tmpLength = GetEnvironmentVariableA("TMP", oldTmp, MAX_PATH);
    const DWORD tempLength = GetEnvironmentVariableA("TEMP", oldTemp, MAX_PATH);
    ASSERT_TRUE(SetEnvironmentVariableA("TMP", temp.c_str()) && SetEnvironmentVariableA("TEMP", temp.c_str()));
    const DWORD pid = RunHelperCopy(exe, true);
    SetEnvironmentVariableA("TMP", tmpLength > 0 && tmpLength < MAX_PATH ? oldTmp : nullptr);
    SetEnvironmentVariableA("TEMP", tempLength > 0 && tempLength < MAX_PATH ? oldTemp : nullptr);
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(WaitFor([&] { return !FileExists(exe); }, 30000)) << "the program's file stayed";
    Sleep(3000);  // the pauses of three tries to remove the folder, which the planted program keeps
    EXPECT_FALSE(FileExists(temp + "\\planted_program_ran.txt"));
    EXPECT_FALSE(FileExists(folder + "\\planted_program_ran.txt"));
}

TEST(FilesSelfDelete, CommandGivesUpOnAFileThatStays)
{
    TempDir work("selfdel");
    const std::string exe = work / "held.exe";
    ASSERT_TRUE(testing_support::WriteBytes(exe, "MZ"));
    FileHandle holder(CreateFileA(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);

    const DWORD start = GetTickCount();
    FileHandle process = StartSelfDeleteCommand(exe, work.path(), true, 1);
    ASSERT_TRUE(process);
    ASSERT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 5000u);  // ten tries with a pause between them
    EXPECT_TRUE(FileExists(exe));
    EXPECT_TRUE(DirExists(work.path()));  // not empty, so it stays
}

TEST(FilesSelfDelete, BatchGivesUpOnAFileThatStays)
{
    TempDir work("selfdel");
    const std::string exe = work / "held.exe";
    const std::string bat = work / "_DEL_ME_held.BAT";
    ASSERT_TRUE(testing_support::WriteBytes(exe, "MZ"));
    FileHandle holder(CreateFileA(exe.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    ASSERT_TRUE(WriteStringToFile(bat, SelfDeleteBatch(exe, work.path(), bat, true, true, 1)));

    const DWORD start = GetTickCount();
    EXPECT_EQ(testing_support::RunProgram("cmd.exe /c \"" + bat + "\"", 60000), 0);
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 5000u);  // ten tries with a pause between them
    EXPECT_TRUE(FileExists(exe));
    EXPECT_FALSE(FileExists(bat));
    EXPECT_TRUE(DirExists(work.path()));  // not empty, so it stays
}

} // namespace
