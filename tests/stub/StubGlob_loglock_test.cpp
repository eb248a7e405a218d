// The log file on a file system without byte-range locks (a network redirector without them): the
// lock call fails there with another error than a lock held elsewhere, and every line must still be
// written, without the lock and without the wait meant for another writer.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "StubGlob.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace {

DWORD g_lockError = 0;
int g_lockCalls = 0;

BOOL WINAPI LockNotSupported(HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED)
{
    ++g_lockCalls;
    SetLastError(g_lockError);
    return FALSE;
}

TEST(StubGlobLogLock, ALineIsWrittenWithoutTheLockWhereLocksAreNotSupported)
{
    struct Case {
        const char* message;
        DWORD error;
    };
    const Case cases[] = {
        {"not supported", ERROR_NOT_SUPPORTED},
        {"invalid function", ERROR_INVALID_FUNCTION},
        {"invalid parameter", ERROR_INVALID_PARAMETER},
    };
    const std::string log = GetLogFilePath();
    DeleteFileA(log.c_str());
    LogFileOn = true;
    SetLogLockFunction(LockNotSupported);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        g_lockError = c.error;
        g_lockCalls = 0;
        const int64_t start = PerfMilliseconds();
        WriteLogLine(c.message);
        EXPECT_LT(PerfMilliseconds() - start, kLogLockWaitMs / 2) << "waited as for another writer";
        EXPECT_EQ(g_lockCalls, 1);
    }
    SetLogLockFunction(nullptr);
    LogFileOn = false;

    const std::string text = ReadBytes(log);
    DeleteFileA(log.c_str());
    size_t at = 0;
    for (const Case& c : cases) {
        const size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "the line is lost: " << c.message << "\n" << text;
        const std::string line = text.substr(at, end - at);
        EXPECT_TRUE(EndsWithText(c.message, line, false)) << line;
        at = end + 2;
    }
    EXPECT_EQ(at, text.size()) << text;
}

} // namespace
