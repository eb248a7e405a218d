// The debug lines of an extraction, as the debug viewer receives them.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "DebugCapture.h"
#include "KDebug.h"
#include "TestSupport.h"
#include "UnPack.h"

using testing_support::DebugCapture;
using testing_support::TempDir;

namespace {

// Fixture packages and facts.ini sit here.
const std::string FixtureDir = TEST_BUILD_DIR "\\fixtures\\UnPack\\";

// Reads one number from the section of facts.ini; a missing key reads as an empty string and so
// gives 0.
int64_t Fact(const std::string& section, const char* key)
{
    char buf[256] = {};
    GetPrivateProfileStringA(section.c_str(), key, "", buf, sizeof buf, (FixtureDir + "facts.ini").c_str());
    return _strtoi64(buf, nullptr, 10);
}

// Any error box fails the test, since the debug lines must come from an extraction that went
// through.
std::vector<std::string> ExtractCapturingLines(const std::string& package, const std::string& target,
                                               const std::string& agent)
{
    // The waits are skipped and the hooks are put back after the call so that later tests get the
    // defaults.
    UnPackHooks hooks;
    hooks.wait = [](int64_t) {};
    hooks.errorBox = [](const std::string& text) { ADD_FAILURE() << text; };
    SetUnPackHooks(hooks);
    DebugCapture capture;
    // Every line goes to the first viewer window found: it must be this capture's.
    EXPECT_NE(capture.Window(), nullptr) << "no viewer window";
    EXPECT_EQ(FindWindowA(kDebugViewerClass, nullptr), capture.Window()) << "another viewer window is found first";
    bool checksumOk = false;
    std::string startSpec;
    // No prompt strings are needed: the fixtures used here are single-volume packages.
    ExtractPackage(FixtureDir + package, target, agent, checksumOk, nullptr, "", "", "", 0, false, startSpec);
    SetUnPackHooks({});
    // The device sends its buffer in pieces; wait until the closing empty line has arrived.
    for (int i = 0; i < 200 && capture.Text().find(" MS\r\n\r\n") == std::string::npos; ++i)
        Sleep(10);
    return capture.Lines();
}

TEST(UnPackLines, ExtractionWithAgentCopy)
{
    TempDir dir("unpack_lines");
    const std::vector<std::string> lines = ExtractCapturingLines("agent.exe", dir.path(), "Agent.exe");
    const std::string pid = std::to_string(GetCurrentProcessId());
    // The five lines are the file count, the package length, the agent line, the timing line and
    // the closing empty line.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "FileInfo.FilesCount=1");
    EXPECT_EQ(lines[1], "FileLen=" + std::to_string(Fact("agent.exe", "logical_end")));
    EXPECT_EQ(lines[2], pid + " New AU-Agent: " + dir.path() + "\\Agent.exe");
    // rfind from position 0 is a prefix test; the time itself varies, so only its frame is
    // checked.
    EXPECT_EQ(lines[3].rfind("UnCompressTime: ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[3].substr(lines[3].size() - 3), " MS");
    EXPECT_EQ(lines[4], "");
}

TEST(UnPackLines, AgentCopySkippedWithoutFileRecords)
{
    TempDir dir("unpack_lines");
    const std::vector<std::string> lines = ExtractCapturingLines("agent_noinfo.exe", dir.path(), "Agent.exe");
    ASSERT_EQ(lines.size(), 5u);
    // Without file records no agent is written, and the line tells so.
    EXPECT_EQ(lines[2].rfind(std::to_string(GetCurrentProcessId()) + " No AU-Agent: ", 0), 0u) << lines[2];
}

} // namespace
