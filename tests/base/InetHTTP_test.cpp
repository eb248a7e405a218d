// HTTP downloads through the real WinINet against the local test server (tests/tools/
// http_test_server.py, started by a ctest fixture); the server's request log shows what was sent.
// Failed downloads write debug lines: DEBUG_VIEWER_LOCK.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "CommUtils.h"
#include "DebugCapture.h"
#include "HttpTestServer.h"
#include "InetHTTP.h"
#include "KProgBar.h"
#include "TestSupport.h"
#include "TestWindow.h"

using testing_support::DebugCapture;
using testing_support::DirExists;
using testing_support::FileExists;
using testing_support::ServedFolder;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

// An allocation that fails on demand: the first one after ArmAllocationFailure throws, as when memory
// runs out in the middle of a download.
std::atomic<bool> failNextAllocation{false};

void ArmAllocationFailure()
{
    failNextAllocation = true;
}

void* operator new(std::size_t size)
{
    if (failNextAllocation.exchange(false))
        throw std::bad_alloc();
    if (void* p = HeapAlloc(GetProcessHeap(), 0, size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    if (p)
        HeapFree(GetProcessHeap(), 0, p);
}

void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}

namespace {

const std::string kServerDir = HTTP_SERVER_DIR;

std::string ServerBase()
{
    static const std::string base = "http://127.0.0.1:" + ReadBytes(kServerDir + "\\port");
    return base;
}

// A URL of the server whose path no other request uses (the query is logged, not served).
std::string Url(const std::string& route)
{
    static std::atomic<int> counter{0};
    return ServerBase() + route + "?n=" + std::to_string(counter++);
}

std::string PathOf(const std::string& url)
{
    return url.substr(ServerBase().size());
}

struct LoggedRequest {
    std::string method, path, agent, authorization;
};

std::vector<LoggedRequest> RequestsFor(const std::string& url)
{
    std::vector<LoggedRequest> result;
    const std::string log = ReadBytes(kServerDir + "\\requests.log");
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        std::vector<std::string> fields;
        size_t f = at;
        for (;;) {
            const size_t tab = log.find('\t', f);
            if (tab == std::string::npos || tab > end) {
                fields.push_back(log.substr(f, end - f));
                break;
            }
            fields.push_back(log.substr(f, tab - f));
            f = tab + 1;
        }
        if (fields.size() == 4 && fields[1] == PathOf(url))
            result.push_back({fields[0], fields[1], fields[2], fields[3]});
        at = end + 1;
    }
    return result;
}

// The server's data: byte i is (j ^ j >> 8 ^ j >> 16) & 0xFF with j = i & 0xFFFFF.
std::string Pattern(size_t count)
{
    std::string data(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        const size_t j = i & 0xFFFFF;
        data[i] = static_cast<char>((j ^ (j >> 8) ^ (j >> 16)) & 0xFF);
    }
    return data;
}

// A progress display that records what it receives and can act in the middle of a download.
struct Report {
    int kind, max, position, step;
    std::string text;
};
std::vector<Report> reports;
std::function<void()> onStep;

void RecordingProc(int kind, int reserved, int max, int position, int step, const std::string& text)
{
    EXPECT_EQ(reserved, 0);
    reports.push_back({kind, max, position, step, text});
    if (kind == 1 && onStep)
        onStep();
}

std::vector<Report> Steps()
{
    std::vector<Report> steps;
    for (const Report& r : reports)
        if (r.kind == 1)
            steps.push_back(r);
    return steps;
}

// Waits until at most count workers of earlier requests are left behind (WinINet holds them until
// the test server lets their connections go); false after timeoutMs.
bool WaitForWorkersLeftBehind(long count, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (WorkersLeftBehind() > count) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

// One request against a server that misbehaves: what it gave (ProbeUrl: "1" answered or aborted, "0"
// timed out; HTTP_GetFileSize: the size; a download: errText).
struct StuckCase {
    const char* what;
    enum Kind { kProbe, kSize, kDownload } kind;
    std::string url;
    std::string result;  // expected; for a download, a part of errText
};

class Download : public ::testing::Test {
protected:
    // Every test starts and ends with no worker left behind, so that none fails a request of another
    // for the bound on them.
    void SetUp() override
    {
        reports.clear();
        onStep = nullptr;
        SetDownloadAbort(false);
        ASSERT_TRUE(WaitForWorkersLeftBehind(0, 30000)) << WorkersLeftBehind() << " workers left behind";
    }
    void TearDown() override
    {
        onStep = nullptr;
        SetDownloadAbort(false);
        SetRequestTimeout(0);
        SetWorkerStartDelay(0);
        EXPECT_TRUE(WaitForWorkersLeftBehind(0, 30000)) << WorkersLeftBehind() << " workers left behind";
    }

    // Downloads url to localFile (memory when empty) with a recording bar; returns errText.
    std::string Get(const std::string& url, const std::string& localFile, HWND wnd = nullptr, uint32_t maxBytes = 0)
    {
        TProgBar bar(RecordingProc);
        std::string errText = "unset";
        memData = "unset";
        HTTP_DownloadFile(wnd, url, localFile, memData, &bar, errText, maxBytes);
        return errText;
    }

    // Makes the request of c; what it gave.
    std::string Run(const StuckCase& c)
    {
        switch (c.kind) {
        case StuckCase::kProbe:
            return std::to_string(ProbeUrl(c.url));
        case StuckCase::kSize:
            return std::to_string(HTTP_GetFileSize(c.url));
        default:
            return Get(c.url, dir / "a.exe");
        }
    }

    std::vector<std::string> FilesIn(const TempDir& dir)
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE h = FindFirstFileA((dir / "*").c_str(), &found);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != "..")
                names.push_back(name);
        } while (FindNextFileA(h, &found));
        FindClose(h);
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir{"http"};
    std::string memData;
};

TEST(InetHTTPText, UrlCompletionAndSplitting)
{
    EXPECT_EQ(CompleteHttpUrl("example.com/a.ini"), "http://example.com/a.ini");
    EXPECT_EQ(CompleteHttpUrl("http://example.com/a.ini"), "http://example.com/a.ini");
    EXPECT_EQ(CompleteHttpUrl("HTTPS://example.com/a.ini"), "HTTPS://example.com/a.ini");
    EXPECT_EQ(CompleteHttpUrl("ftp://example.com/a.ini"), "ftp://example.com/a.ini");
    // "http://" inside a query does not make a scheme.
    EXPECT_EQ(CompleteHttpUrl("example.com/go?to=http://x"), "http://example.com/go?to=http://x");

    struct Case {
        std::string url, host;
        int port;
        std::string path;
        bool secure, valid;
    };
    const Case cases[] = {
        {"http://example.com/dir/a.exe", "example.com", 80, "dir/a.exe", false, true},
        {"example.com:8080/a.exe", "example.com", 8080, "a.exe", false, true},
        {"HTTP://127.0.0.1:51234/auth/5?x=http://y", "127.0.0.1", 51234, "auth/5?x=http://y", false, true},
        {"https://example.com/a", "example.com", 443, "a", true, true},
        {"https://example.com:8443/a", "example.com", 8443, "a", true, true},
        {"http://example.com", "example.com", 80, "", false, true},
        {"http://example.com:0/a", "", 80, "a", false, false},
        {"http://example.com:http/a", "", 80, "a", false, false},
        {"ftp://example.com/a", "", 80, "", false, false},
        {"http:///a", "", 80, "a", false, false},
    };
    for (const Case& c : cases) {
        const HttpUrlParts parts = SplitHttpUrl(c.url);
        EXPECT_EQ(parts.valid, c.valid) << c.url;
        if (!c.valid)
            continue;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
        EXPECT_EQ(parts.secure, c.secure) << c.url;
    }
}

TEST(InetHTTPText, ChunkTemporaryNameAndFileName)
{
    const std::pair<uint32_t, uint32_t> chunks[] = {
        {0, 1}, {9, 1}, {10, 1}, {1000, 100}, {81919, 8191}, {81920, 8192}, {0xFFFFFFFFu, 8192}};
    for (const auto& [size, chunk] : chunks)
        EXPECT_EQ(DownloadChunkSize(size), chunk) << size;

    EXPECT_EQ(DownloadTempName("C:\\t\\a.exe", 1000, 0), "C:\\t\\a.exe.1000");
    EXPECT_EQ(DownloadTempName("a", 0xFFFFFFFFu, 0x56614000u), "a.1449213951");  // wraps at 2^32
    EXPECT_EQ(DownloadTempName("a", 0xFFFFFFFFu, 0), "a.4294967295");

    EXPECT_TRUE(IsDownloadTempFile("C:\\t\\a.exe", "a.exe.1000"));
    EXPECT_TRUE(IsDownloadTempFile("C:\\t\\a.exe", "A.EXE.7"));
    for (const char* other : {"a.exe", "a.exe.", "a.exe.bak", "a.exe.12a", "a.exex.1", "b.exe.1", "a.exe.1.2"})
        EXPECT_FALSE(IsDownloadTempFile("C:\\t\\a.exe", other)) << other;

    EXPECT_EQ(UrlFileName("http://h/dir/setup.exe"), "setup.exe");
    EXPECT_EQ(UrlFileName("h\\x.ini"), "x.ini");
}

// A 1000-byte file without Last-Modified arrives as localFile.1000 in chunks of 100 bytes and is then
// put in place; the probe and the download show in the server log with their agent names.
TEST_F(Download, SmallFileArrivesUnderTemporaryNameInTenthsThenReplacesLocalFile)
{
    const std::string url = Url("/data/1000");
    const std::string local = dir / "setup.exe";
    ASSERT_TRUE(WriteBytes(local, "previous version"));
    std::vector<std::pair<bool, bool>> seen;  // (temporary there, local file still the old one)
    onStep = [&] { seen.push_back({FileExists(local + ".1000"), ReadBytes(local) == "previous version"}); };

    EXPECT_EQ(Get(url, local), "");
    EXPECT_EQ(ReadBytes(local), Pattern(1000));
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"setup.exe"});
    EXPECT_EQ(memData, "");

    ASSERT_GE(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, 0);
    EXPECT_EQ(reports[0].max, 11);
    EXPECT_EQ(reports[0].position, 1);
    EXPECT_EQ(reports[0].step, 1);
    const auto steps = Steps();
    ASSERT_EQ(steps.size(), 10u);
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].text.substr(0, steps[i].text.find("   -   ")),
                  std::to_string(100 * (i + 1)) + "/1000 BytesArr");
    for (const auto& [tempThere, oldThere] : seen) {
        EXPECT_TRUE(tempThere);
        EXPECT_TRUE(oldThere);
    }

    const auto requests = RequestsFor(url);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[0].agent, "HTTP_Connect_2");
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].agent, "HTTP_Connect_3");
}

TEST_F(Download, LastModifiedDateIsPartOfTheTemporaryName)
{
    // Wed, 01 Mar 2023 12:34:56 GMT as a DOS date-time, plus the size.
    const uint32_t dos = ((2023u - 1980) << 25) | (3u << 21) | (1u << 16) | (12u << 11) | (34u << 5) | 28u;
    const std::string local = dir / "a.ini";
    const std::string temp = local + "." + std::to_string(dos + 5000);
    bool tempSeen = false;
    onStep = [&] { tempSeen = tempSeen || FileExists(temp); };
    EXPECT_EQ(Get(Url("/file/5000"), local), "");
    EXPECT_TRUE(tempSeen) << temp;
    EXPECT_EQ(ReadBytes(local), Pattern(5000));
    EXPECT_FALSE(FileExists(temp));
}

TEST_F(Download, BinaryDataIntoMemoryWritesNoFile)
{
    EXPECT_EQ(Get(Url("/data/300000"), ""), "");
    EXPECT_EQ(memData, Pattern(300000));  // NUL bytes included
    EXPECT_TRUE(FilesIn(dir).empty());
    const auto steps = Steps();
    ASSERT_EQ(steps.size(), (300000u + 8191) / 8192);
    EXPECT_EQ(steps.back().text.substr(0, 14), "293.0/293.0 KB");
    EXPECT_EQ(reports[0].max, 38);
}

TEST_F(Download, LargeFileShowsMegabytesAndRate)
{
    const std::string local = dir / "big.bin";
    EXPECT_EQ(Get(Url("/data/12582912"), local), "");
    EXPECT_EQ(ReadBytes(local), Pattern(12582912));
    const auto steps = Steps();
    ASSERT_EQ(steps.size(), 1536u);
    EXPECT_EQ(steps[0].text, "0.0/12.0 MB");
    EXPECT_EQ(steps.back().text.substr(0, 12), "12.0/12.0 MB");
    bool rateShown = false;
    for (const Report& s : steps)
        rateShown = rateShown || s.text.find(" KB/Sec") != std::string::npos;
    EXPECT_TRUE(rateShown);
}

// Without Content-Length the body runs to the end of the data, read 8192 bytes at a time, and is
// complete when the data ends normally.
TEST_F(Download, ReplyWithoutContentLengthIsComplete)
{
    for (const std::string route : {"/nolength/100000", "/chunked/100000"}) {
        SCOPED_TRACE(route);
        reports.clear();
        const std::string local = dir / "info.ini";
        EXPECT_EQ(Get(Url(route), local), "");
        EXPECT_EQ(ReadBytes(local), Pattern(100000));
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"info.ini"});
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports[0].max, 524289);  // (2^32 - 1) / 8192 rounded up, plus 1
        EXPECT_EQ(Steps().size(), (100000u + 8191) / 8192);

        EXPECT_EQ(Get(Url(route), ""), "");
        EXPECT_EQ(memData, Pattern(100000));
    }
    // An empty body without Content-Length is an empty file.
    EXPECT_EQ(Get(Url("/nolength/0"), dir / "empty.ini"), "");
    EXPECT_TRUE(FileExists(dir / "empty.ini"));
    EXPECT_EQ(ReadBytes(dir / "empty.ini"), "");
}

bool HasVisibleStyle(HWND wnd)
{
    return (GetWindowLongA(wnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

TEST_F(Download, ContentLengthZeroIsFileNotFoundAndShowsNoWindow)
{
    // A child of a hidden window: showing it sets its style without mapping anything on the display
    // (under Wine without a window manager, hiding a mapped window again takes two seconds).
    HWND parent = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND wnd = CreateWindowA("STATIC", "", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(wnd, nullptr);
    const std::string url = Url("/empty");
    EXPECT_EQ(Get(url, dir / "a.exe", wnd), url + " --- File Not Found !");
    EXPECT_FALSE(HasVisibleStyle(wnd));
    EXPECT_TRUE(FilesIn(dir).empty());
    EXPECT_EQ(reports.size(), 1u);  // only the emptying when the bar goes

    EXPECT_EQ(Get(Url("/data/10"), dir / "a.exe", wnd), "");
    EXPECT_TRUE(HasVisibleStyle(wnd));
    DestroyWindow(parent);
}

// A body cut short is a failure; what was there before stays, and the partial data go.
TEST_F(Download, ShortBodyFailsAndKeepsThePreviousFile)
{
    const std::string local = dir / "setup.exe";
    ASSERT_TRUE(WriteBytes(local, "previous version"));
    const std::string url = Url("/short/1000/500");
    EXPECT_EQ(Get(url, local), UrlFileName(url) + " --- Incomplete download (500 of 1000 bytes received)");
    EXPECT_EQ(ReadBytes(local), "previous version");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"setup.exe"}) << "the partial temporary file stayed";

    EXPECT_EQ(Get(url, ""), UrlFileName(url) + " --- Incomplete download (500 of 1000 bytes received)");
}

TEST_F(Download, OnlyEarlierTemporaryFilesAreRemovedBeforehand)
{
    const std::string local = dir / "setup.exe";
    const std::vector<std::string> kept = {"setup.exe", "setup.exe.bak", "setup.exe.12a", "setup.exex"};
    for (const std::string& name : kept)
        ASSERT_TRUE(WriteBytes(dir / name, name));
    ASSERT_TRUE(WriteBytes(dir / "setup.exe.123", "earlier partial download"));
    ASSERT_TRUE(WriteBytes(dir / "setup.exe.1000", "earlier partial download"));

    // A failed answer touches nothing.
    EXPECT_NE(Get(Url("/status/500"), local), "");
    EXPECT_EQ(FilesIn(dir).size(), kept.size() + 2);

    EXPECT_NE(Get(Url("/short/2000/100"), local), "");
    EXPECT_EQ(ReadBytes(local), "setup.exe");
    EXPECT_FALSE(FileExists(dir / "setup.exe.123"));
    EXPECT_FALSE(FileExists(dir / "setup.exe.1000"));
    EXPECT_FALSE(FileExists(dir / "setup.exe.2000")) << "the failed download left its temporary file";
    for (const std::string& name : kept)
        EXPECT_EQ(ReadBytes(dir / name), name);

    EXPECT_EQ(Get(Url("/data/777"), local), "");
    EXPECT_EQ(ReadBytes(local), Pattern(777));
    EXPECT_FALSE(FileExists(dir / "setup.exe.2000"));
    EXPECT_EQ(FilesIn(dir).size(), kept.size());
}

TEST_F(Download, ErrorStatusFailsWithoutWritingAnything)
{
    const std::string local = dir / "setup.exe";
    const std::string url404 = Url("/status/404");
    EXPECT_EQ(Get(url404, local), Http404Explanation(url404));
    EXPECT_EQ(Get(url404, ""), Http404Explanation(url404));
    EXPECT_EQ(memData, "");

    for (const char* route : {"/status/500", "/status/403", "/status/400"}) {
        const std::string url = Url(route);
        const std::string err = Get(url, local);
        EXPECT_NE(err.find(std::string(route).substr(8)), std::string::npos) << err;
        EXPECT_NE(err.find(url), std::string::npos) << err;
    }
    EXPECT_TRUE(FilesIn(dir).empty());
    EXPECT_TRUE(Steps().empty());
}

// Servers that answer 200 with an error page: the download succeeds, the page is recognised later.
TEST_F(Download, ErrorPageWithStatus200IsRecognisedAfterwards)
{
    const std::string url = Url("/errorpage");
    const std::string local = dir / "setup.exe";
    EXPECT_EQ(Get(url, local), "");
    EXPECT_TRUE(IsHttp404Page(local, ""));
    EXPECT_EQ(BuildHttp404Message(local, "", url, "default"), Http404Explanation(url));
}

LRESULT CALLBACK AbortOnTimer(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER) {
        KillTimer(wnd, wParam);
        SetDownloadAbort(true);
        return 0;
    }
    return DefWindowProcA(wnd, msg, wParam, lParam);
}

// The main window sets the flag from its messages, which the download lets through while it waits.
TEST_F(Download, AbortFlagSetByAWindowStopsASlowDownload)
{
    testing_support::TestWindow window("InetHTTPTestAbortWindow", AbortOnTimer);
    HWND wnd = window.get();
    ASSERT_NE(wnd, nullptr);

    const std::string local = dir / "slow.exe";
    // 100000 bytes in 1000-byte pieces, 20 ms apart: two seconds unless aborted.
    const std::string url = Url("/slow/100000/1000/20");
    SetTimer(wnd, 1, 600, nullptr);
    const DWORD start = GetTickCount();
    EXPECT_EQ(Get(url, local), "Download Aborted");
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_LT(elapsed, 1500u);
    EXPECT_TRUE(IsDownloadAborted());
    // Stopped in the middle (8192-byte chunks), and nothing of it stays.
    EXPECT_GT(Steps().size(), 0u);
    EXPECT_LT(Steps().size(), (100000u + 8191) / 8192);
    EXPECT_TRUE(FilesIn(dir).empty()) << FilesIn(dir).front();
}

// The flag outlives a download: later downloads stop before they send anything until it is cleared.
TEST_F(Download, AbortFlagStaysUntilCleared)
{
    SetDownloadAbort(true);
    const std::string aborted = Url("/data/50000");
    EXPECT_EQ(Get(aborted, dir / "a.exe"), "Download Aborted");
    EXPECT_EQ(HTTP_GetFileSize(aborted), -1);
    EXPECT_TRUE(Steps().empty());
    EXPECT_TRUE(FilesIn(dir).empty()) << FilesIn(dir).front();
    EXPECT_TRUE(RequestsFor(aborted).empty()) << "a request was sent after the abort";

    SetDownloadAbort(false);
    EXPECT_EQ(Get(Url("/data/50000"), dir / "a.exe"), "");
    EXPECT_EQ(ReadBytes(dir / "a.exe"), Pattern(50000));
}

TEST_F(Download, MemoryDownloadHasASizeBound)
{
    const std::string announced = Get(Url("/promise/17000000"), "");
    EXPECT_NE(announced.find("Too large for memory"), std::string::npos) << announced;
    EXPECT_TRUE(Steps().empty());

    const std::string endless = Get(Url("/endless"), "");
    EXPECT_NE(endless.find("Too large for memory"), std::string::npos) << endless;
    EXPECT_EQ(memData, "");

    EXPECT_EQ(Get(Url("/data/16777216"), ""), "");
    EXPECT_EQ(memData.size(), 16777216u);
}

TEST_F(Download, UserAndPasswordGoToTheUrlsPort)
{
    const std::string url = Url("/auth/5000");
    std::string err = "unset";
    TProgBar bar(RecordingProc);
    HTTP_DownloadFile_Incremental(nullptr, url, dir / "a.exe", "user", "secret", memData, &bar, err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(ReadBytes(dir / "a.exe"), Pattern(5000));
    bool authorized = false;
    for (const LoggedRequest& r : RequestsFor(url))
        authorized = authorized || (r.agent == "HTTP_Connect_3" && r.authorization == "Basic dXNlcjpzZWNyZXQ=");
    EXPECT_TRUE(authorized);

    // Also without "http://" in front.
    HTTP_DownloadFile_Incremental(nullptr, Url("/auth/600").substr(7), dir / "b.exe", "user", "secret", memData,
                                  nullptr, err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(ReadBytes(dir / "b.exe"), Pattern(600));

    HTTP_DownloadFile_Incremental(nullptr, Url("/auth/600"), dir / "c.exe", "user", "wrong", memData, nullptr,
                                  err);
    EXPECT_NE(err.find("401"), std::string::npos) << err;
    EXPECT_FALSE(FileExists(dir / "c.exe"));
}

TEST_F(Download, FailedWriteOrRenameIsAFailure)
{
    const std::string noFolder = dir / "missing\\a.exe";
    const std::string err = Get(Url("/data/3000"), noFolder);
    EXPECT_NE(err.find("Unable to create file"), std::string::npos) << err;

    // localFile is a folder: the data arrive, but cannot be put in its place.
    const std::string folder = dir / "taken.exe";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string err2 = Get(Url("/data/3000"), folder);
    EXPECT_NE(err2.find("Unable to save"), std::string::npos) << err2;
    EXPECT_TRUE(DirExists(folder));
    EXPECT_FALSE(FileExists(folder + ".3000")) << "the data that could not be saved stayed";
}

TEST_F(Download, UnreachableServerAndDebugLine)
{
    DebugCapture viewer;
    const std::string url = "http://127.0.0.1:1/a.exe";
    EXPECT_EQ(Get(url, dir / "a.exe"), "Unable to open Internet Connection: " + url);
    EXPECT_TRUE(FilesIn(dir).empty());
    EXPECT_TRUE(viewer.Contains(std::to_string(GetCurrentProcessId()) +
                                " HTTP_DownloadFile_Incremental: Unable to open Internet Connection: " + url));
    EXPECT_EQ(HTTP_GetFileSize(url), -1);
}

TEST(InetHTTP, FileSizeQuery)
{
    EXPECT_EQ(HTTP_GetFileSize(Url("/data/1234")), 1234);
    EXPECT_EQ(HTTP_GetFileSize(Url("/nolength/10")), -1);
    EXPECT_EQ(HTTP_GetFileSize(Url("/status/404")), -1);
    // Without "http://" in front.
    EXPECT_EQ(HTTP_GetFileSize(Url("/data/99").substr(7)), 99);
}

TEST(InetHTTP, ConnectionTestAndUnloadingForgetsTheEntryPoints)
{
    std::string errText = "unset";
    EXPECT_TRUE(TestInternetConnection(errText));
    EXPECT_EQ(errText, "");
    EXPECT_TRUE(IsInternetConnected());

    UnloadWinInet();
    // Nothing is left pointing into the freed library: the next call binds afresh.
    std::string memData, err;
    HTTP_DownloadFile(nullptr, Url("/data/100"), "", memData, nullptr, err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(memData, Pattern(100));
    UnloadWinInet();
    UnloadWinInet();
    EXPECT_TRUE(IsInternetConnected());
}

// ---- Servers that answer nothing, stall or send without end ------------------------------------------

// Sets the abort flag from a timer of the thread, as the main window does from its close message: it
// comes through only while the thread's messages are dispatched.
DWORD abortTick = 0;
void CALLBACK AbortOnThreadTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    abortTick = GetTickCount();
    SetDownloadAbort(true);
}

// The silent and stalled connections are held for longer than a request that waits for the abort or
// its own time-out may take (4 and 6 s), so that one that waits for the server fails; no longer, as
// WinINet holds the workers left behind until then.
std::vector<StuckCase> StuckCases(const ServedFolder& folder, bool timedOut)
{
    const std::string hold = timedOut ? "6" : "4";
    const std::string silentGet = folder.FileUrl("a.exe", "silent=1/only3=1/hold=" + hold);
    const std::string silent = Url("/silent/" + hold);
    std::vector<StuckCase> cases = {
        {"the probe of a silent server", StuckCase::kProbe, Url("/silent/" + hold), timedOut ? "0" : "1"},
        {"the size query, its probe silent", StuckCase::kSize, Url("/silent/" + hold), "-1"},
        {"the size query, its GET silent", StuckCase::kSize, folder.FileUrl("a.exe", "silent=GET/hold=" + hold), "-1"},
        {"a download whose probe gets no answer", StuckCase::kDownload, silent,
         timedOut ? "Unable to open Internet Connection: " + silent + " (The operation timed out)" : "Download Aborted"},
        {"a download whose request gets no answer", StuckCase::kDownload, silentGet,
         timedOut ? "Unable to open Internet Connection: " + silentGet + " (The operation timed out)"
                  : "Download Aborted"},
        {"a download whose body stalls halfway", StuckCase::kDownload, Url("/stall/200000/100000/" + hold),
         timedOut ? " --- Error downloading file (The operation timed out)" : "Download Aborted"},
    };
    // Closing a request whose body is not read to its announced end reads the rest under Wine: that
    // must not hold the thread that waits.
    if (!timedOut)
        cases.push_back({"a download of 2000000000 announced bytes", StuckCase::kDownload,
                         Url("/endless/2000000000/" + hold), "Download Aborted"});
    return cases;
}

// An abort (the main window closed, the agent stopped) ends the probe, the size query and the download
// within two seconds, whether the server answers nothing or stalls in the body, and the download
// leaves nothing behind.
TEST_F(Download, AnAbortEndsEveryRequestWithinTwoSecondsWhateverTheServerDoes)
{
    ServedFolder folder("stuck");
    ASSERT_TRUE(folder.Put("a.exe", Pattern(200000)));
    for (const StuckCase& c : StuckCases(folder, false)) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WaitForWorkersLeftBehind(kMaxWorkersLeftBehind - 2, 20000));
        SetDownloadAbort(false);
        abortTick = 0;
        ASSERT_NE(SetTimer(nullptr, 0, 500, AbortOnThreadTimer), 0u);
        const std::string result = Run(c);
        const DWORD end = GetTickCount();
        ASSERT_NE(abortTick, 0u) << "the request ended before the abort: " << result;
        EXPECT_LT(end - abortTick, 2000u);
        if (c.kind == StuckCase::kDownload)
            EXPECT_NE(result.find(c.result), std::string::npos) << result;
        else
            EXPECT_EQ(result, c.result);
        EXPECT_TRUE(FilesIn(dir).empty()) << FilesIn(dir).front();
    }
}

// Without an abort, a server that sends nothing ends the request after the time-out (here 2 s instead
// of 180 s) with the download's error. It costs one time-out, also where its probe times out first:
// the request that would follow is not made.
TEST_F(Download, ASilentOrStalledServerEndsTheRequestAfterTheTimeOut)
{
    ServedFolder folder("silent");
    ASSERT_TRUE(folder.Put("a.exe", Pattern(200000)));
    SetRequestTimeout(2000);
    for (const StuckCase& c : StuckCases(folder, true)) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WaitForWorkersLeftBehind(kMaxWorkersLeftBehind - 2, 20000));
        const DWORD start = GetTickCount();
        const std::string result = Run(c);
        const DWORD elapsed = GetTickCount() - start;
        // The time-out, plus at most 0.7 s for a worker that WinINet holds.
        EXPECT_GE(elapsed, 2000u - 100);
        EXPECT_LT(elapsed, 2500u + 1500);
        if (c.url.find("/silent/") != std::string::npos) {  // the probe's HEAD got no answer
            for (const LoggedRequest& r : RequestsFor(c.url))
                EXPECT_EQ(r.method, "HEAD") << "a request was made after the probe had timed out";
        }
        if (c.kind == StuckCase::kDownload)
            EXPECT_NE(result.find(c.result), std::string::npos) << result;
        else
            EXPECT_EQ(result, c.result);
        EXPECT_TRUE(FilesIn(dir).empty()) << FilesIn(dir).front();
    }
}

// A download stops as soon as it has more than the server announced or than the caller expects, and
// before it writes anything when the announced size is already too large; nothing of it stays.
TEST_F(Download, NothingPastTheAnnouncedOrExpectedSizeIsKept)
{
    struct Case {
        const char* what;
        std::string route;
        uint32_t maxBytes;
        bool intoMemory;
        size_t kept;  // the bytes of a download that succeeds; 0: it fails
        size_t maxSteps;
    };
    const size_t chunks = 100000 / 8192 + 1;
    const Case cases[] = {
        {"an endless body, 100000 bytes expected", "/endless", 100000, false, 0, chunks},
        {"an endless body into memory, 100000 bytes expected", "/endless", 100000, true, 0, chunks},
        {"Content-Length 2000000000, then without end", "/endless/2000000000/4", 100000, false, 0, 0},
        {"Content-Length 3000000000, then without end", "/endless/3000000000/4", 100000, false, 0, 0},
        {"Content-Length 5000000000 (beyond 32 bits), then without end", "/endless/5000000000/4", 100000, false, 0, 0},
        {"Content-Length one above the expected size", "/data/100001", 100000, false, 0, 0},
        {"exactly the expected size", "/data/100000", 100000, false, 100000, chunks},
        {"no Content-Length, exactly the expected size", "/nolength/100000", 100000, false, 100000, chunks},
        {"no Content-Length, one byte more than expected", "/nolength/100001", 100000, false, 0, chunks},
        {"no limit of the caller's own", "/data/100001", 0, false, 100001, chunks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused body without end is read to its end by WinINet under Wine before its worker ends.
        ASSERT_TRUE(WaitForWorkersLeftBehind(kMaxWorkersLeftBehind - 1, 20000));
        reports.clear();
        const std::string err = Get(Url(c.route), c.intoMemory ? "" : dir / "a.exe", nullptr, c.maxBytes);
        EXPECT_LE(Steps().size(), c.maxSteps);
        if (c.kept > 0) {
            EXPECT_EQ(err, "");
            EXPECT_TRUE(ReadBytes(dir / "a.exe") == Pattern(c.kept)) << "the file differs";
            ASSERT_TRUE(DeleteFileA((dir / "a.exe").c_str()));
        } else {
            EXPECT_NE(err.find("More than the " + std::to_string(c.maxBytes) + " bytes expected"), std::string::npos)
                << err;
        }
        EXPECT_TRUE(FilesIn(dir).empty()) << FilesIn(dir).front();
    }
}

// No request leaves a copy of what it fetched in the user's web cache (WinINet's URL cache), which
// a request without INTERNET_FLAG_NO_CACHE_WRITE does.
TEST_F(Download, NoRequestLeavesACopyInTheWebCache)
{
    using CacheEntryInfoFn = BOOL(WINAPI*)(LPCSTR, void*, LPDWORD);
    const HMODULE winInet = LoadLibraryA("wininet.dll");
    ASSERT_NE(winInet, nullptr);
    const auto cacheEntryInfo = reinterpret_cast<CacheEntryInfoFn>(GetProcAddress(winInet, "GetUrlCacheEntryInfoA"));
    ASSERT_NE(cacheEntryInfo, nullptr);
    const auto inCache = [&](const std::string& url) {
        DWORD size = 0;
        return cacheEntryInfo(url.c_str(), nullptr, &size) || GetLastError() != ERROR_FILE_NOT_FOUND;
    };

    // What the cache check sees of a request made without the flag.
    const std::string cached = Url("/file/3000");
    {
        InetHandle session(DynInternetOpen("cache test", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
        InetHandle request(DynInternetOpenUrl(session.get(), cached.c_str(), nullptr, 0, 0, 0));
        ASSERT_TRUE(request);
        char buffer[4096];
        DWORD read = 0;
        while (DynInternetReadFile(request.get(), buffer, sizeof buffer, &read) && read > 0) {
        }
    }
    ASSERT_TRUE(inCache(cached)) << "the cache check does not see a cached request";

    struct Case {
        const char* what;
        std::function<void(const std::string&)> fetch;
    };
    const Case cases[] = {
        {"a download to a file", [&](const std::string& url) { EXPECT_EQ(Get(url, dir / "a.bin"), ""); }},
        {"a download into memory", [&](const std::string& url) { EXPECT_EQ(Get(url, ""), ""); }},
        {"a size query", [](const std::string& url) { EXPECT_EQ(HTTP_GetFileSize(url), 3000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string url = Url("/file/3000");
        c.fetch(url);
        EXPECT_FALSE(inCache(url));
    }
    FreeLibrary(winInet);
}

// A Content-Length of 2^31 or more is a length, not "no length": a body that ends short of it is
// incomplete, it is too large for memory, and beyond 32 bits too large for any download.
TEST_F(Download, ALengthOf2To31OrMoreIsALength)
{
    struct Case {
        const char* what;
        std::string route;
        bool intoMemory;
        std::string error;
    };
    const Case cases[] = {
        {"announced 3000000000, nothing came", "/promise/3000000000", false,
         " --- Incomplete download (0 of 3000000000 bytes received)"},
        {"announced 3000000000, into memory", "/promise/3000000000", true, " --- Too large for memory"},
        {"announced 5000000000", "/promise/5000000000", false, " --- More than the 4294967295 bytes expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reports.clear();
        const std::string err = Get(Url(c.route), c.intoMemory ? "" : dir / "a.exe");
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
        EXPECT_TRUE(Steps().empty());
        EXPECT_EQ(memData, "");
        EXPECT_TRUE(FilesIn(dir).empty()) << FilesIn(dir).front();
    }
    EXPECT_EQ(HTTP_GetFileSize(Url("/promise/3000000000")), 3000000000);
    EXPECT_EQ(HTTP_GetFileSize(Url("/promise/5000000000")), 5000000000);
}

// WinINet follows a redirection to the place it names; one that names none leaves its 3xx answer,
// whose page is not the file.
TEST_F(Download, ARedirectionIsFollowedAndOneThatNamesNoPlaceIsAnError)
{
    EXPECT_EQ(Get(Url("/redirect/302/3000"), dir / "a.exe"), "");
    EXPECT_EQ(ReadBytes(dir / "a.exe"), Pattern(3000));
    EXPECT_EQ(HTTP_GetFileSize(Url("/redirect/301/3000")), 3000);
    ASSERT_TRUE(DeleteFileA((dir / "a.exe").c_str()));

    for (const char* code : {"300", "301", "302", "303", "307"}) {
        SCOPED_TRACE(code);
        const std::string url = Url(std::string("/status/") + code);
        EXPECT_EQ(Get(url, dir / "a.exe"), url + " --- HTTP status " + code);
        EXPECT_EQ(Get(url, ""), url + " --- HTTP status " + code);
        EXPECT_EQ(memData, "");
        EXPECT_EQ(HTTP_GetFileSize(url), -1);
    }
    EXPECT_TRUE(FilesIn(dir).empty()) << FilesIn(dir).front();
}

// The temporary file goes also when the download ends by an exception (here memory running out after
// its first chunk was written).
TEST_F(Download, APartialFileGoesWhenAnExceptionEndsTheDownload)
{
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "under its temporary name");
        reports.clear();
        bool written = false;
        onStep = [&] {
            if (Steps().size() == 1 && !FilesIn(dir).empty()) {
                written = true;
                ArmAllocationFailure();
            }
        };
        std::string err = "unset";
        TProgBar bar(RecordingProc);
        if (held) {
            FileHandle file;
            HTTP_DownloadHeldFile(nullptr, Url("/data/1000"), dir / "a.exe", &bar, err, 0, file);
            EXPECT_FALSE(file);
        } else {
            HTTP_DownloadFile(nullptr, Url("/data/1000"), dir / "a.exe", memData, &bar, err);
        }
        const bool failed = !failNextAllocation.exchange(false);
        onStep = nullptr;
        ASSERT_TRUE(written) << "no file after the first chunk";
        ASSERT_TRUE(failed) << "no allocation failed";
        EXPECT_NE(err.find("Error downloading file"), std::string::npos) << err;
        EXPECT_LT(Steps().size(), 10u);
        EXPECT_TRUE(FilesIn(dir).empty()) << FilesIn(dir).front();
    }
}

// The held download: the file is there under its own name from its first chunk on, and no other
// program can write, replace or delete it; on success the caller holds it, on failure it goes, and a
// file already at the target is never written through.
TEST_F(Download, AHeldDownloadCannotBeChangedFromItsCreationOn)
{
    const std::string local = dir / "Setup.exe";
    const std::string other = dir / "other.bin";
    ASSERT_TRUE(WriteBytes(other, "replacement"));
    int steps = 0, present = 0, changed = 0;
    const auto tryToChange = [&] {
        present += FileExists(local);
        const FileHandle writer(CreateFileA(local.c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        changed += writer.valid();
        changed += MoveFileExA(other.c_str(), local.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
        changed += DeleteFileA(local.c_str()) != FALSE;
    };
    onStep = [&] {
        ++steps;
        tryToChange();
    };
    FileHandle held;
    std::string err = "unset";
    TProgBar bar(RecordingProc);
    HTTP_DownloadHeldFile(nullptr, Url("/data/100000"), local, &bar, err, 0, held);
    onStep = nullptr;
    EXPECT_EQ(err, "");
    EXPECT_EQ(steps, 13);
    EXPECT_EQ(present, steps) << "the file was not there under its name";
    EXPECT_EQ(changed, 0) << "another program changed the file";
    ASSERT_TRUE(held);
    tryToChange();
    EXPECT_EQ(changed, 0) << "another program changed the complete file";
    std::string data(100000, '\0');
    DWORD read = 0;
    EXPECT_EQ(SetFilePointer(held.get(), 0, nullptr, FILE_BEGIN), 0u);
    EXPECT_TRUE(ReadFile(held.get(), &data[0], 100000, &read, nullptr));
    EXPECT_TRUE(data == Pattern(100000)) << "the held file differs";
    held.reset();
    EXPECT_EQ(ReadBytes(local), data);

    // A file at the target stays as it is.
    HTTP_DownloadHeldFile(nullptr, Url("/data/1000"), local, nullptr, err, 0, held);
    EXPECT_NE(err.find("Unable to create file"), std::string::npos) << err;
    EXPECT_FALSE(held);
    EXPECT_EQ(ReadBytes(local), data);

    // A failed download leaves nothing.
    ASSERT_TRUE(DeleteFileA(local.c_str()));
    HTTP_DownloadHeldFile(nullptr, Url("/short/1000/500"), local, nullptr, err, 0, held);
    EXPECT_NE(err.find("Incomplete download"), std::string::npos) << err;
    EXPECT_FALSE(held);
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"other.bin"});
}

// A worker that the system starts late (here 1.5 s, as one that waits for the loader lock), after its
// request was given up, sends nothing and uses no handle: WinINet may have given the values of its
// request's handles to another request meanwhile, whose session its request would go out through.
TEST_F(Download, AWorkerThatStartsAfterItsRequestWasGivenUpSendsNothing)
{
    SetWorkerStartDelay(1500);
    const std::string given = Url("/data/5000");
    ASSERT_NE(SetTimer(nullptr, 0, 300, AbortOnThreadTimer), 0u);
    EXPECT_EQ(Get(given, dir / "a.exe"), "Download Aborted");
    SetWorkerStartDelay(0);
    SetDownloadAbort(false);
    // Another download runs while the late workers start: 2 s, in 40 pieces.
    const std::string other = Url("/slow/100000/2500/50");
    EXPECT_EQ(Get(other, dir / "b.exe"), "");
    EXPECT_TRUE(ReadBytes(dir / "b.exe") == Pattern(100000)) << "the other download differs";
    ASSERT_TRUE(WaitForWorkersLeftBehind(0, 10000));
    EXPECT_TRUE(RequestsFor(given).empty()) << "a request was sent after its abort, through "
                                            << RequestsFor(given).front().agent;
    EXPECT_EQ(RequestsFor(other).size(), 2u);
}

// While kMaxWorkersLeftBehind workers are held in WinINet by a server that answers nothing, a request
// fails at once as timed out and sends nothing; once the server lets them go, requests run again.
TEST_F(Download, AtMostAFewWorkersAreLeftBehindAndARequestThatWouldNeedAnotherFailsAtOnce)
{
    SetRequestTimeout(300);
    for (long i = 0; i < kMaxWorkersLeftBehind; ++i)
        EXPECT_FALSE(ProbeUrl(Url("/silent/6")));
    EXPECT_EQ(WorkersLeftBehind(), kMaxWorkersLeftBehind);

    const std::string url = Url("/data/1000");
    const DWORD start = GetTickCount();
    EXPECT_EQ(Get(url, dir / "a.exe"), "Unable to open Internet Connection: " + url + " (The operation timed out)");
    EXPECT_EQ(HTTP_GetFileSize(url), -1);
    EXPECT_LT(GetTickCount() - start, 200u);
    EXPECT_TRUE(RequestsFor(url).empty());
    EXPECT_TRUE(FilesIn(dir).empty()) << FilesIn(dir).front();

    ASSERT_TRUE(WaitForWorkersLeftBehind(0, 15000));
    EXPECT_EQ(Get(url, dir / "a.exe"), "");
    EXPECT_EQ(ReadBytes(dir / "a.exe"), Pattern(1000));
}

} // namespace
