// The local HTTP server's file route through the real WinINet: a test's own folder served whole, cut
// short under the full Content-Length, slowly, or with an error status, and the server's file log
// telling whether and what was fetched.
#include <gtest/gtest.h>

#include <windows.h>
#include <wininet.h>

#include <string>

#include "HttpTestServer.h"

using namespace testing_support;

namespace {

// What one request through WinINet yielded. Each field keeps its default when its step did not
// happen: opened stays false without a request handle, status stays 0 when the status query fails,
// and contentLength stays -1 when there is no Content-Length header. ms spans the whole exchange,
// from opening the session to closing it.
struct Fetched {
    bool opened = false;
    DWORD status = 0;
    long long contentLength = -1;
    std::string body;
    DWORD ms = 0;
};

// Opens a direct session with no proxy and requests the URL with INTERNET_FLAG_RELOAD and
// INTERNET_FLAG_NO_CACHE_WRITE. That way every case reaches the server, and no cached copy answers
// a later case with the same URL.
Fetched Fetch(const std::string& url)
{
    Fetched result;
    const DWORD start = GetTickCount();
    HINTERNET session = InternetOpenA("HarnessTest", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET request = session ? InternetOpenUrlA(session, url.c_str(), nullptr, 0,
                                                   INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                                : nullptr;
    if (request) {
        result.opened = true;
        DWORD size = sizeof result.status;
        HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &result.status, &size, nullptr);
        char length[32] = {};
        size = sizeof length;
        // Content-Length arrives as text and is parsed with atoll, so a body cut short can still
        // be compared with the length the server promised.
        if (HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr))
            result.contentLength = std::atoll(length);
        char buf[8192];
        DWORD got = 0;
        // The loop ends when a read fails or returns zero bytes. A body cut short under its
        // Content-Length therefore keeps exactly the bytes that arrived.
        while (InternetReadFile(request, buf, sizeof buf, &got) && got > 0)
            result.body.append(buf, got);
        InternetCloseHandle(request);
    }
    if (session)
        InternetCloseHandle(session);
    // Unsigned DWORD subtraction gives the right span even if the tick count wraps between the two
    // reads.
    result.ms = GetTickCount() - start;
    return result;
}

// Fills the buffer with a fixed byte sequence, (i*7 + i/251) & 0xFF. For example, i=0 gives 0, i=1
// gives 7, and i=251 gives (1757+1) & 0xFF = 222, so a truncated or reordered body does not
// compare equal.
std::string Data(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);  // NUL bytes included
    return data;
}

TEST(HarnessServer, ServesATestsFilesAsAsked)
{
    const ServedFolder folder("srv");
    const std::string data = Data(100000);
    // The name holds a blank. The request sends it as My%20Setup.exe, and the server log must show
    // it decoded.
    ASSERT_TRUE(folder.Put("My Setup.exe", data));
    // In each row, received is how much of the body must arrive, and minMs is a lower bound on the
    // fetch time. In the "cut=" rows, fewer bytes arrive than the full length that is promised.
    // The combined row expects the cut's 5000 bytes.
    struct Case {
        const char* options;
        DWORD status;
        size_t received;  // of the body
        DWORD minMs;
    } cases[] = {
        {"", 200, data.size(), 0},
        {"cut=1000", 200, 1000, 0},
        {"slow=25000,150", 200, data.size(), 400},
        {"status=404", 404, 0, 0},
        {"cut=5000/slow=2000,10", 200, 5000, 0},
    };
    // Counts the requests that the server log must hold so far. Each case adds one, and
    // WaitForRequests waits until the log reaches that count.
    size_t logged = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const Fetched got = Fetch(folder.FileUrl("My%20Setup.exe", c.options));
        ASSERT_TRUE(got.opened);
        EXPECT_EQ(got.status, c.status);
        EXPECT_GE(got.ms, c.minMs);
        if (c.status == 200) {
            EXPECT_EQ(got.contentLength, static_cast<long long>(data.size())) << "the full length is promised";
            EXPECT_EQ(got.body, data.substr(0, c.received));
        } else {
            EXPECT_NE(got.body.find("404"), std::string::npos);
        }
        // The server may write its log entry after the client has read the response, so the test
        // waits up to 5000 ms instead of reading the log at once.
        ASSERT_TRUE(folder.WaitForRequests(++logged, 5000));
        const ServedRequest last = folder.Requests().back();
        EXPECT_EQ(last.method, "GET");
        EXPECT_EQ(last.file, folder.Name() + "/My Setup.exe");
        EXPECT_EQ(last.status, static_cast<int>(c.status));
        // fileSize is the file's full size in every case, including the "status=404" case, whose
        // file exists.
        EXPECT_EQ(last.fileSize, static_cast<long long>(data.size()));
        if (c.status == 200) {
            EXPECT_EQ(last.bytesSent, static_cast<long long>(c.received));
        }
    }
    // RequestsFor matches by file name, so every case of this test counts toward it.
    EXPECT_EQ(folder.RequestsFor("My Setup.exe").size(), logged);
}

TEST(HarnessServer, MissingAndRefusedFilesAndOtherFolders)
{
    const ServedFolder folder("srv");
    // A second folder made with the same "srv" argument, to show that requests to one folder are
    // not logged under another.
    const ServedFolder unused("srv");
    ASSERT_TRUE(folder.Put("a.bin", "abc"));

    const Fetched missing = Fetch(folder.FileUrl("missing.exe"));
    EXPECT_EQ(missing.status, 404u);
    // Dots and a backslash, encoded, that would climb out of the served folder: the server refuses
    // the request with 400.
    const Fetched outside = Fetch(folder.Url() + "/%2E%2E%5C..%5Cport");
    EXPECT_EQ(outside.status, 400u);
    const Fetched unknownOption = Fetch(folder.FileUrl("a.bin", "fast=1"));
    EXPECT_EQ(unknownOption.status, 400u);

    ASSERT_TRUE(folder.WaitForRequests(3, 5000));
    const auto requests = folder.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].status, 404);
    EXPECT_EQ(requests[0].fileSize, -1);
    EXPECT_EQ(requests[2].status, 400);
    // Of the three requests, only the one with the unknown option names a.bin.
    ASSERT_EQ(folder.RequestsFor("a.bin").size(), 1u);
    EXPECT_EQ(folder.RequestsFor("a.bin")[0].fileSize, -1) << "nothing of the file was looked at";
    EXPECT_TRUE(unused.Requests().empty());
}

} // namespace
