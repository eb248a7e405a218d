// InetHTTP: HTTP downloads over WinINet (see InetHTTP.h).
//
// Every WinINet function is bound at run time from the system folder's WinINet.dll: a setup file
// runs with administrator rights from wherever it was saved, and a library linked by name would be
// looked for in that folder first. The blocking calls run on worker threads (CreateThread, as the
// program has no thread library), which share a reference-counted job with the calling thread.
#include "InetHTTP.h"

#include <cstring>

#include "CommUtils.h"
#include "Files.h"
#include "Handles.h"
#include "KProgBar.h"
#include "KDebug.h"
#include "Utils_diag.h"
#include "Utils_numbers.h"
#include "Utils_paths.h"
#include "Utils_text.h"

namespace {

const char* const kWinInetDll = "WinINet.dll";
const char* const kProbeAgent = "HTTP_Connect_2";
const char* const kDownloadAgent = "HTTP_Connect_3";
const DWORD kDownloadTimeoutMs = 180000;
const DWORD kReadBufferSize = 8192;
// The read-ahead ring of a download: the worker fills slots while the window's thread writes them
// out, and wakes that thread only when half of them are full (a wake costs about as much as a read).
const LONG kSlotCount = 32;
// The window's thread looks at the abort flag and the clock at least this often while it waits.
const DWORD kWaitSliceMs = 100;
// How long a stopped request's worker may take to end by itself before the window's thread closes its
// handles, and how long it is waited for then before it is left behind.
const int64_t kStopGraceMs = 200;
const int64_t kWorkerEndWaitMs = 500;

using InternetGetConnectedStateFn = BOOL(WINAPI*)(LPDWORD, DWORD);
using InternetCloseHandleFn = BOOL(WINAPI*)(HINTERNET);
using InternetOpenAFn = HINTERNET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD);
using InternetOpenUrlAFn = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR);
using HttpQueryInfoAFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD);
using InternetReadFileFn = BOOL(WINAPI*)(HINTERNET, LPVOID, DWORD, LPDWORD);
using InternetConnectAFn = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, INTERNET_PORT, LPCSTR, LPCSTR, DWORD,
                                              DWORD, DWORD_PTR);
using HttpOpenRequestAFn = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR*, DWORD,
                                              DWORD_PTR);
using HttpSendRequestAFn = BOOL(WINAPI*)(HINTERNET, LPCSTR, DWORD, LPVOID, DWORD);
using InternetSetOptionAFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD);
using InternetGetLastResponseInfoAFn = BOOL(WINAPI*)(LPDWORD, LPSTR, LPDWORD);

// The library's entry points, each bound on first use, by their index in kProcNames.
enum ProcIndex {
    kGetConnectedState,
    kCloseHandle,
    kOpen,
    kOpenUrl,
    kQueryInfo,
    kReadFile,
    kConnect,
    kOpenRequest,
    kSendRequest,
    kSetOption,
    kLastResponseInfo,
    kProcCount
};
const char* const kProcNames[kProcCount] = {
    "InternetGetConnectedState", "InternetCloseHandle", "InternetOpenA",    "InternetOpenUrlA",
    "HttpQueryInfoA",            "InternetReadFile",    "InternetConnectA", "HttpOpenRequestA",
    "HttpSendRequestA",          "InternetSetOptionA",  "InternetGetLastResponseInfoA"};
using WinInetProcs = void* [kProcCount];

HMODULE g_winInet = nullptr;
WinInetProcs g_procs = {};
bool g_downloadAborted = false;
bool (*g_connectionTest)(std::string& errText) = nullptr;
DWORD g_requestTimeoutMs = kDownloadTimeoutMs;
// Worker threads that have not ended yet: the library stays loaded while there are any.
volatile LONG g_liveWorkers = 0;
// The tick count at which the chunk that the rate text takes in arrived.
uint32_t g_chunkTick = 0;

// The entry point at index, bound now when it is not yet; null when it cannot be bound.
void* Bound(ProcIndex index)
{
    if (!g_procs[index])
        g_procs[index] = BindWinInetProc(g_winInet, kWinInetDll, kProcNames[index]);
    return g_procs[index];
}

template <typename F>
F Fn(const WinInetProcs& procs, ProcIndex index)
{
    return reinterpret_cast<F>(procs[index]);
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The length of a leading "scheme://", 0 when url has none.
size_t SchemeLength(std::string_view url)
{
    if (url.empty() || !IsAsciiLetter(url[0]))
        return 0;
    size_t i = 1;
    while (i < url.size() && (IsAsciiLetter(url[i]) || (url[i] >= '0' && url[i] <= '9') || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.'))
        ++i;
    return url.substr(i, 3) == "://" ? i + 3 : 0;
}

// Where the parts of an HTTP URL lie in it ("http://" may be left out).
struct UrlSpans {
    std::string_view host;
    std::string_view path;  // without its leading "/"
    INTERNET_PORT port;
    bool secure;
};

// The parts of url; false when it names no HTTP server (another scheme, no host, a port that is not a
// number from 1 to 65535).
bool SpanHttpUrl(std::string_view url, UrlSpans& spans)
{
    const size_t schemeLength = SchemeLength(url);
    spans.secure = schemeLength == 8;
    if (schemeLength != 0) {
        // "http://" or "https://" in any letter case ("://" is there already)
        if (schemeLength - 7 > 1 || (spans.secure && (url[4] | 0x20) != 's'))
            return false;
        for (size_t i = 0; i < 4; ++i)
            if ((url[i] | 0x20) != "http"[i])
                return false;
    }
    spans.port = spans.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    url.remove_prefix(schemeLength);
    const size_t slash = url.find('/');
    spans.path = slash == std::string_view::npos ? std::string_view() : url.substr(slash + 1);
    spans.host = url.substr(0, slash);
    const size_t colon = spans.host.find(':');
    if (colon != std::string_view::npos) {
        uint32_t port = 0;
        for (const char c : spans.host.substr(colon + 1)) {
            if (c < '0' || c > '9' || (port = port * 10 + static_cast<uint32_t>(c - '0')) > 65535)
                return false;
        }
        if (port == 0)
            return false;
        spans.port = static_cast<INTERNET_PORT>(port);
        spans.host = spans.host.substr(0, colon);
    }
    return !spans.host.empty();
}

// ---- Header queries, also made on a worker thread: no allocation, no exception ----------------------

BOOL QueryHeader(HttpQueryInfoAFn query, HINTERNET request, DWORD level, void* value, DWORD size) noexcept
{
    return query && query(request, level, value, &size, nullptr);
}

int32_t ContentLengthOf(HttpQueryInfoAFn query, HINTERNET request) noexcept
{
    int32_t value = -1;
    return QueryHeader(query, request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &value, sizeof value)
               ? value
               : -1;
}

uint32_t LastModifiedOf(HttpQueryInfoAFn query, HINTERNET request) noexcept
{
    SYSTEMTIME time = {};
    FILETIME fileTime;
    WORD dosDate = 0;
    WORD dosTime = 0;
    if (!QueryHeader(query, request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &time, sizeof time) ||
        !SystemTimeToFileTime(&time, &fileTime) || !FileTimeToDosDateTime(&fileTime, &dosDate, &dosTime))
        return 0;
    return (static_cast<uint32_t>(dosDate) << 16) | dosTime;
}

uint32_t HttpStatusOf(HttpQueryInfoAFn query, HINTERNET request) noexcept
{
    DWORD status = 0;
    return QueryHeader(query, request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, sizeof status)
               ? status
               : 0;
}

// ---- Requests on a worker thread --------------------------------------------------------------------

// Where a request is: its headers awaited, its body being read ahead, done, or failed.
enum JobState : LONG { kOpening, kReading, kEnded, kFailed };

// One request, shared by the window's thread and the worker that sends and reads it. It lives on the
// heap and goes with the last of the two to let it go: the window's thread may stop the request and
// leave a worker behind that WinINet still holds in a blocking call. The worker only reads what was
// set before it started and writes the fields marked for it; it allocates nothing and throws nothing.
struct InetJob {
    // Set before the worker starts.
    WinInetProcs procs;
    std::string text;      // the URL, host, "/" + path, user and password, each ended by a NUL
    const char* fields[5];  // those texts in text
    INTERNET_PORT port;
    const char* verb;  // null: a GET through InternetOpenUrlA
    DWORD flags;
    bool readBody;
    HANDLE wake;   // set by the worker
    HANDLE space;  // set by the window's thread

    volatile LONG refs;      // the threads that still use the job, less one
    volatile LONG stopped;   // set by the window's thread
    volatile LONG state;     // set by the worker once it runs
    volatile LONG produced;  // slots filled so far (worker)
    volatile LONG consumed;  // slots written out so far (window's thread)
    // The request's handles (the session opened before the worker starts), closed by CloseJobHandles.
    HINTERNET volatile session;
    HINTERNET volatile connection;
    HINTERNET volatile request;
    volatile LONG closer;  // who closes them: 0 not decided, else kByWorker or kByCaller
    // The worker's findings, written before it leaves kOpening (error also before kFailed).
    DWORD error;
    uint32_t status;
    int32_t length;
    uint32_t date;
    // The ring: a slot's size and arrival tick are written before produced counts it.
    DWORD sizes[kSlotCount];
    uint32_t ticks[kSlotCount];
    char slots[kSlotCount][kReadBufferSize];

    ~InetJob()
    {
        CloseHandle(wake);
        CloseHandle(space);
    }
};
enum JobField { kUrl, kHost, kObject, kUser, kPassword };
enum Closer : LONG { kByWorker = 1, kByCaller };

const HINTERNET kClosedHandle = reinterpret_cast<HINTERNET>(1);

// Closes the request's handles, once, by whichever thread comes first: the worker when it ends, or the
// window's thread for a worker that WinINet holds in a call (closing the handles is WinINet's way to
// end that call). Under Wine, closing a request whose body is not read to its announced end reads the
// rest first: that must not happen on the window's thread.
void CloseJobHandles(InetJob& job, LONG closer) noexcept
{
    if (InterlockedCompareExchange(&job.closer, closer, 0) != 0)
        return;
    for (HINTERNET volatile* slot : {&job.request, &job.connection, &job.session}) {
        const HINTERNET handle = InterlockedExchangePointer(const_cast<PVOID volatile*>(slot), kClosedHandle);
        if (handle)
            Fn<InternetCloseHandleFn>(job.procs, kCloseHandle)(handle);
    }
}

void ReleaseJob(InetJob* job) noexcept
{
    if (InterlockedDecrement(&job->refs) < 0)
        delete job;
}

// On the worker: hands handle to the window's thread through slot; false when there is none, or when
// the request was stopped meanwhile (the handle is closed here then).
bool Publish(const InetJob& job, HINTERNET volatile& slot, HINTERNET handle) noexcept
{
    if (!handle)
        return false;
    if (!InterlockedCompareExchangePointer(const_cast<PVOID volatile*>(&slot), handle, nullptr))
        return true;
    Fn<InternetCloseHandleFn>(job.procs, kCloseHandle)(handle);
    return false;
}

// On the worker: sends the request; the request handle, or null with error set.
HINTERNET SendJobRequest(InetJob& job) noexcept
{
    const WinInetProcs& p = job.procs;
    HINTERNET request = nullptr;
    if (!job.verb) {
        request = Fn<InternetOpenUrlAFn>(p, kOpenUrl)(job.session, job.fields[kUrl], nullptr, 0, job.flags, 0);
        job.error = GetLastError();
        return Publish(job, job.request, request) ? request : nullptr;
    }
    const char* user = *job.fields[kUser] ? job.fields[kUser] : nullptr;
    const HINTERNET connection =
        Fn<InternetConnectAFn>(p, kConnect)(job.session, job.fields[kHost], job.port, user,
                                            user ? job.fields[kPassword] : nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    job.error = GetLastError();
    if (Publish(job, job.connection, connection)) {
        request = Fn<HttpOpenRequestAFn>(p, kOpenRequest)(connection, job.verb, job.fields[kObject], nullptr, nullptr,
                                                          nullptr, job.flags, 0);
        job.error = GetLastError();
        if (Publish(job, job.request, request) &&
            Fn<HttpSendRequestAFn>(p, kSendRequest)(request, nullptr, 0, nullptr, 0))
            return request;
        job.error = GetLastError();
    }
    return nullptr;
}

void SetJobState(InetJob& job, LONG state) noexcept
{
    InterlockedExchange(&job.state, state);
    SetEvent(job.wake);
}

// On the worker: reads the body into the ring, a chunk per read, until it ends, fails or the request
// is stopped; the state it ends in.
LONG ReadAhead(InetJob& job, HINTERNET request) noexcept
{
    const auto read = Fn<InternetReadFileFn>(job.procs, kReadFile);
    const DWORD chunk = DownloadChunkSize(static_cast<uint32_t>(job.length));
    LONG n = 0;
    while (!job.stopped) {
        if (n - job.consumed >= kSlotCount) {  // full: the window's thread writes some out first
            WaitForSingleObject(job.space, kWaitSliceMs);
            continue;
        }
        const LONG slot = n % kSlotCount;
        DWORD count = 0;
        if (!read(request, job.slots[slot], chunk, &count)) {
            job.error = GetLastError();
            return kFailed;
        }
        if (count == 0)
            return kEnded;
        job.sizes[slot] = count;
        job.ticks[slot] = GetTickCount();
        InterlockedExchange(&job.produced, ++n);
        if (n - job.consumed == kSlotCount / 2)
            SetEvent(job.wake);
    }
    return kFailed;
}

DWORD WINAPI RunJob(void* param) noexcept
{
    InetJob& job = *static_cast<InetJob*>(param);
    const HINTERNET request = SendJobRequest(job);
    if (request) {
        const auto query = Fn<HttpQueryInfoAFn>(job.procs, kQueryInfo);
        job.status = HttpStatusOf(query, request);
        job.length = ContentLengthOf(query, request);
        job.date = LastModifiedOf(query, request);
    }
    SetJobState(job, !request ? kFailed : job.readBody ? kReading : kEnded);
    if (request && job.readBody)
        SetJobState(job, ReadAhead(job, request));
    CloseJobHandles(job, kByWorker);
    ReleaseJob(&job);
    InterlockedDecrement(&g_liveWorkers);
    return 0;
}

// Waits at most ms for handle, with the thread's messages dispatched; true when it is signalled.
bool PumpedWait(HANDLE handle, DWORD ms)
{
    const DWORD result = MsgWaitForMultipleObjectsEx(1, &handle, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (result == WAIT_OBJECT_0 + 1)
        YieldX(0);
    return result == WAIT_OBJECT_0;
}

enum WaitEnd { kNews, kAborted, kTimedOut };

// A request sent and read by a worker thread of its own while the calling thread waits with its
// messages dispatched. Going, it stops the worker, which ends by itself between WinINet calls; a worker
// still held in a call after a moment has the request's handles closed (WinINet's way to end a blocking
// call from another thread, where it does), is waited for a little longer, and is else left behind.
class InetCall {
public:
    // A GET of url through InternetOpenUrlA, or, with verb, that request through a connection of its
    // own carrying user and password when user is given. A HEAD without user whose URL names no HTTP
    // server goes through InternetOpenUrlA instead.
    InetCall(const char* agent, const std::string& url, const char* verb, const char* user, const char* password,
             DWORD flags, bool readBody)
        : job_(new InetJob())  // zeroed
    {
        InetJob& job = *job_;
        job.state = kFailed;
        job.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        job.space = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        for (int i = 0; i < kProcCount; ++i)
            if (!(job.procs[i] = Bound(static_cast<ProcIndex>(i))))
                return;
        job.session = DynInternetOpen(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        if (!job.session)
            return;
        hasSession_ = true;
        SetInetTimeouts(job.session, kDownloadTimeoutMs);
        UrlSpans parts{};
        if (!SpanHttpUrl(url, parts) && verb) {
            if (*user)
                return;
            verb = nullptr;
        }
        const std::string_view end("", 1);
        job.text = Concat({SchemeLength(url) ? "" : "http://", url, end, parts.host, end, "/", parts.path, end, user, end,
                           password, end});
        const char* field = job.text.c_str();
        for (const char*& f : job.fields) {
            f = field;
            field += strlen(field) + 1;
        }
        job.port = parts.port;
        job.verb = verb;
        job.flags = flags | (verb && parts.secure ? INTERNET_FLAG_SECURE : 0);
        job.readBody = readBody;
        if (!job.wake || !job.space)
            return;
        job.state = kOpening;
        InterlockedIncrement(&job.refs);
        InterlockedIncrement(&g_liveWorkers);
        thread_.reset(CreateThread(nullptr, 0, RunJob, job_, 0, nullptr));
        if (!thread_) {
            InterlockedDecrement(&g_liveWorkers);
            InterlockedDecrement(&job.refs);
            job.state = kFailed;
        }
    }

    ~InetCall()
    {
        InetJob& job = *job_;
        InterlockedExchange(&job.stopped, 1);
        SetEvent(job.space);
        // A worker between WinINet calls ends by itself and closes the handles; one still in a call after
        // a moment has them closed from here and is waited for a little longer, then left behind.
        const int64_t start = PerfMilliseconds();
        while (thread_ && !PumpedWait(thread_.get(), kWaitSliceMs / 2)) {
            const int64_t waited = PerfMilliseconds() - start;
            if (job.closer == kByWorker || waited >= kStopGraceMs + kWorkerEndWaitMs)
                break;
            if (waited >= kStopGraceMs)
                CloseJobHandles(job, kByCaller);
        }
        if (!thread_)
            CloseJobHandles(job, kByCaller);
        ReleaseJob(job_);
    }

    InetCall(const InetCall&) = delete;
    InetCall& operator=(const InetCall&) = delete;

    bool HasSession() const { return hasSession_; }
    InetJob& Job() const { return *job_; }

    // Waits until the worker has news (its state or its count of filled slots is other than given),
    // the abort flag is set, or the time-out passes without news. A request that never started is
    // news at once (its state is kFailed).
    WaitEnd Await(LONG state, LONG produced) const
    {
        const int64_t deadline = PerfMilliseconds() + g_requestTimeoutMs;
        for (;;) {
            PumpMessagesIfDue();
            if (g_downloadAborted)
                return kAborted;
            if (job_->state != state || job_->produced != produced)
                return kNews;
            if (PerfMilliseconds() >= deadline)
                return kTimedOut;
            PumpedWait(job_->wake, kWaitSliceMs);
        }
    }

    // Waits for the answer's headers; true when they came.
    bool AwaitHeaders() const { return Await(kOpening, 0) == kNews && job_->state != kFailed; }

private:
    InetJob* job_;
    FileHandle thread_;
    bool hasSession_ = false;
};

bool IsAbove10(HWND wnd)
{
    return reinterpret_cast<UINT_PTR>(wnd) > 10;
}

// Puts the complete temporary file in place of localFile in one step: localFile stays as it was when
// that fails.
bool ReplaceFile(const std::string& target, const std::string& localFile)
{
    return MoveFileExA(target.c_str(), localFile.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// The receiving end of a download: the temporary file, opened on the first chunk and kept open, or
// memory.
class DownloadSink {
public:
    DownloadSink(const std::string& target, std::string& memData) : target_(target), memData_(memData) {}

    // False (with errText set) when the data cannot be kept.
    bool Add(const char* data, DWORD count, const std::string& fileName, std::string& errText)
    {
        if (target_.empty()) {
            if (memData_.size() + count > kMaxMemoryDownload) {
                errText = TooLargeForMemory(fileName);
                std::string().swap(memData_);  // gives the memory back
                return false;
            }
            memData_.append(data, count);
            return true;
        }
        if (!Open(errText))
            return false;
        DWORD code = NO_ERROR;
        if (!WriteAll(file_.get(), data, count, code))
            return FileFailed("write", code, errText);
        return true;
    }

    // Creates the file when nothing was written to it yet (an empty body is a complete file too).
    bool Open(std::string& errText)
    {
        if (file_)
            return true;
        file_.reset(CreateFileA(target_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file_ || FileFailed("create", GetLastError(), errText);
    }

    void Close() { file_.reset(); }

    // Creates the file when nothing was written to it yet, checks that it holds the count bytes
    // received (another program may write to it too) and closes it.
    bool Finish(uint64_t count, std::string& errText)
    {
        if (!Open(errText))
            return false;
        DWORD high = 0;
        const DWORD low = GetFileSize(file_.get(), &high);
        Close();
        return ((static_cast<uint64_t>(high) << 32) | low) == count || FileFailed("write", ERROR_WRITE_FAULT, errText);
    }

private:
    // errText: the file, what failed and the system's reason for code; false.
    [[gnu::noinline]] bool FileFailed(const char* what, DWORD code, std::string& errText) const
    {
        errText = Concat({target_, " --- Unable to ", what, " file (", GetLastErrorText(code), ")"});
        return false;
    }

    const std::string& target_;
    std::string& memData_;
    FileHandle file_;
};

// The error text of a failed read, with the system's text for code when there is one. (The server's
// last response is not asked for: WinINet keeps it for the worker's thread.)
[[gnu::noinline]] std::string ReadErrorText(const std::string& fileName, DWORD code)
{
    const std::string detail = code == ERROR_INTERNET_TIMEOUT ? std::string("The operation timed out")
                               : code                         ? GetLastErrorText(code)
                                                              : std::string();
    if (detail.empty())
        return Concat({fileName, " --- Error downloading file"});
    return Concat({fileName, " --- Error downloading file (", detail, ")"});
}

// The error of a download with more bytes than limit.
[[gnu::noinline]] std::string MoreThanExpected(const std::string& fileName, uint32_t limit)
{
    return Concat({fileName, " --- More than the ", DecimalText(limit), " bytes expected"});
}

uint32_t ChunkTick()
{
    return g_chunkTick;
}

// Error texts are plain messages, except the explanation of a 404 status, which is a box text; true
// when errText is that explanation.
bool Download(HWND wnd, const std::string& url, const std::string& localFile, const std::string& user,
              const std::string& password, std::string& memData, TProgBar* bar, std::string& errText,
              uint32_t maxBytes)
{
    const std::string fileName = UrlFileName(url);
    ProbeUrl(url);

    const InetCall call(kDownloadAgent, url, user.empty() ? nullptr : "GET", user.c_str(), password.c_str(),
                        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, true);
    InetJob& job = call.Job();
    if (!call.HasSession()) {
        errText = "Unable to initialize \"WinINet.dll\"";
        return false;
    }
    if (!call.AwaitHeaders()) {
        errText = g_downloadAborted ? std::string("Download Aborted")
                                    : Concat({"Unable to open Internet Connection: ", url});
        return false;
    }

    // An error status is a failed download; its page is not the file asked for.
    const uint32_t status = job.status;
    if (status == 404) {
        errText = Http404Explanation(url);
        return true;
    }
    if (status >= 400) {
        errText = Concat({url, " --- HTTP status ", DecimalText(status)});
        return false;
    }

    const bool sizeKnown = job.length != -1;
    const uint32_t size = static_cast<uint32_t>(job.length);
    if (size == 0) {
        errText = Concat({url, " --- File Not Found !"});
        return false;
    }
    if (localFile.empty() && sizeKnown && size > kMaxMemoryDownload) {
        errText = TooLargeForMemory(fileName);
        return false;
    }
    // The most bytes kept: the announced size, or less when the caller expects less.
    uint32_t limit = size;
    if (maxBytes != 0 && maxBytes < limit) {
        limit = maxBytes;
        if (sizeKnown) {
            errText = MoreThanExpected(fileName, limit);
            return false;
        }
    }

    if (IsAbove10(wnd))
        ShowWindow(wnd, SW_SHOW);
    std::string target;
    if (!localFile.empty()) {
        target = DownloadTempName(localFile, size, job.date);
        DeleteEarlierTempFiles(localFile);
    }
    const uint32_t chunk = DownloadChunkSize(size);
    if (bar)
        bar->SetRange(1, static_cast<int>((static_cast<uint64_t>(size) + chunk - 1) / chunk + 1));
    TBytesRate rate(size > 102400, size > 10485760, ChunkTick);
    if (bar)
        bar->SetCaption(fileName);

    // Writes out what the worker has read ahead, waiting for more while there is none.
    DownloadSink sink(target, memData);
    uint64_t done = 0;
    LONG seen = 0;
    for (;;) {
        const LONG state = job.state;  // before produced: an ended worker has counted every slot
        const LONG produced = job.produced;
        for (; seen < produced && errText.empty(); ++seen) {
            const LONG slot = seen % kSlotCount;
            const DWORD read = job.sizes[slot];
            if (done + read > limit)
                errText = MoreThanExpected(fileName, limit);
            else if (sink.Add(job.slots[slot], read, fileName, errText)) {
                done += read;
                g_chunkTick = job.ticks[slot];
                const std::string rateText = rate.FormatProgress(static_cast<int32_t>(size),
                                                                 static_cast<int32_t>(done), static_cast<int32_t>(read));
                if (bar)
                    bar->Step(rateText);
            }
            InterlockedExchange(&job.consumed, seen + 1);
        }
        SetEvent(job.space);
        if (!errText.empty())
            break;
        if (state == kFailed)
            errText = ReadErrorText(fileName, job.error);
        if (state != kReading)
            break;
        const WaitEnd end = call.Await(state, produced);
        if (end == kTimedOut)
            errText = ReadErrorText(fileName, ERROR_INTERNET_TIMEOUT);
        if (end != kNews)
            break;
    }

    if (g_downloadAborted)
        errText = "Download Aborted";
    else if (errText.empty() && sizeKnown && done != size)
        errText = Concat({fileName, " --- Incomplete download (", DecimalText(done), " of ",
                          DecimalText(size), " bytes received)"});

    if (!target.empty()) {
        if (errText.empty())
            sink.Finish(done, errText);
        sink.Close();
        if (errText.empty() && !ReplaceFile(target, localFile)) {
            const DWORD code = GetLastError();
            errText = Concat({"Unable to save ", target, " as ", localFile, " (", GetLastErrorText(code), ")"});
        }
        // A download that did not end in place leaves nothing behind.
        if (!errText.empty())
            DeleteFileA(target.c_str());
    }
    return false;
}

} // namespace

// ---- Run-time binding -------------------------------------------------------------------------------

void* BindWinInetProc(HMODULE& library, const char* dllName, const char* procName)
{
    if (!library) {
        void* module = nullptr;
        void* proc = LoadDllProc(dllName, procName, module);
        library = static_cast<HMODULE>(module);
        return library ? proc : nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(library, procName));
}

BOOL DynInternetGetConnectedState(LPDWORD flags, DWORD reserved)
{
    const auto fn = reinterpret_cast<InternetGetConnectedStateFn>(Bound(kGetConnectedState));
    return fn ? fn(flags, reserved) : FALSE;
}

BOOL DynInternetCloseHandle(HINTERNET handle)
{
    const auto fn = reinterpret_cast<InternetCloseHandleFn>(Bound(kCloseHandle));
    return fn ? fn(handle) : FALSE;
}

HINTERNET DynInternetOpen(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags)
{
    const auto fn = reinterpret_cast<InternetOpenAFn>(Bound(kOpen));
    return fn ? fn(agent, accessType, proxy, proxyBypass, flags) : nullptr;
}

HINTERNET DynInternetOpenUrl(HINTERNET session, LPCSTR url, LPCSTR headers, DWORD headersLength,
                             DWORD flags, DWORD_PTR context)
{
    const auto fn = reinterpret_cast<InternetOpenUrlAFn>(Bound(kOpenUrl));
    return fn ? fn(session, url, headers, headersLength, flags, context) : nullptr;
}

BOOL DynHttpQueryInfo(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                      LPDWORD index)
{
    const auto fn = reinterpret_cast<HttpQueryInfoAFn>(Bound(kQueryInfo));
    return fn ? fn(request, infoLevel, buffer, bufferLength, index) : FALSE;
}

BOOL DynInternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, LPDWORD read)
{
    const auto fn = reinterpret_cast<InternetReadFileFn>(Bound(kReadFile));
    return fn ? fn(file, buffer, toRead, read) : FALSE;
}

void UnloadWinInet()
{
    // A worker left behind in a blocking call may still run inside the library.
    if (g_winInet && g_liveWorkers == 0)
        FreeLibrary(g_winInet);
    g_winInet = nullptr;
    for (void*& proc : g_procs)
        proc = nullptr;
}

// ---- Connection, abort flag, size query -------------------------------------------------------------

void GetInetResponseInfo(std::string& text)
{
    text.clear();
    try {
        const auto fn = reinterpret_cast<InternetGetLastResponseInfoAFn>(Bound(kLastResponseInfo));
        char buf[1024] = {};
        DWORD error = 0;
        DWORD length = sizeof buf;
        if (fn && fn(&error, buf, &length))
            text.assign(buf, strnlen(buf, sizeof buf));
    } catch (...) {
        text.clear();
    }
}

bool TestInternetConnection(std::string& errText)
{
    if (g_connectionTest)
        return g_connectionTest(errText);
    DWORD flags = 0;
    if (DynInternetGetConnectedState(&flags, 0)) {
        errText.clear();
        return true;
    }
    const DWORD code = GetLastError();
    errText = GetLastErrorText(code);
    return false;
}

bool IsInternetConnected()
{
    std::string ignored;
    return TestInternetConnection(ignored);
}

void SetConnectionTest(bool (*test)(std::string& errText))
{
    g_connectionTest = test;
}

void SetDownloadAbort(bool abort)
{
    g_downloadAborted = abort;
}

bool IsDownloadAborted()
{
    return g_downloadAborted;
}

void SetRequestTimeout(DWORD milliseconds)
{
    g_requestTimeoutMs = milliseconds ? milliseconds : kDownloadTimeoutMs;
}

void ProbeUrl(const std::string& url)
{
    // A HEAD request: the answer is not used, and a GET would bring the whole file, which WinINet
    // may go on reading when the request is closed.
    const InetCall call(kProbeAgent, url, "HEAD", "", "", INTERNET_FLAG_NO_CACHE_WRITE, false);
    call.AwaitHeaders();
}

int32_t GetContentLength(HINTERNET request)
{
    return ContentLengthOf(reinterpret_cast<HttpQueryInfoAFn>(Bound(kQueryInfo)), request);
}

uint32_t GetLastModifiedDate(HINTERNET request)
{
    return LastModifiedOf(reinterpret_cast<HttpQueryInfoAFn>(Bound(kQueryInfo)), request);
}

uint32_t GetHttpStatus(HINTERNET request)
{
    return HttpStatusOf(reinterpret_cast<HttpQueryInfoAFn>(Bound(kQueryInfo)), request);
}

int32_t HTTP_GetFileSize(const std::string& url)
{
    ProbeUrl(url);
    int32_t size = -1;
    {
        const InetCall call(kProbeAgent, url, nullptr, "", "", INTERNET_FLAG_NO_CACHE_WRITE, false);
        if (call.AwaitHeaders() && call.Job().status < 400)
            size = call.Job().length;
    }
    DebugWriteLineParts({"HTTP_GetFileSize=", DecimalText(size), "  ", url});
    return size;
}

void SetInetTimeouts(HINTERNET handle, DWORD milliseconds)
{
    const auto fn = reinterpret_cast<InternetSetOptionAFn>(Bound(kSetOption));
    if (!fn)
        return;
    const DWORD options[] = {INTERNET_OPTION_CONNECT_TIMEOUT,      INTERNET_OPTION_RECEIVE_TIMEOUT,
                             INTERNET_OPTION_SEND_TIMEOUT,         INTERNET_OPTION_RECEIVE_TIMEOUT,
                             INTERNET_OPTION_SEND_TIMEOUT,         INTERNET_OPTION_DATA_RECEIVE_TIMEOUT,
                             INTERNET_OPTION_DATA_SEND_TIMEOUT};
    for (const DWORD option : options) {
        DWORD value = milliseconds;
        fn(handle, option, &value, sizeof value);
    }
}

// ---- Downloads ----------------------------------------------------------------------------------------

void HTTP_DownloadFile_Incremental(HWND wnd, const std::string& url, const std::string& localFile,
                                   const std::string& user, const std::string& password,
                                   std::string& memData, TProgBar* bar, std::string& errText, uint32_t maxBytes)
{
    errText.clear();
    memData.clear();
    bool boxText = false;
    try {
        boxText = Download(wnd, url, localFile, user, password, memData, bar, errText, maxBytes);
    } catch (const std::exception& e) {
        LogException(e, "HTTP_DownloadFile_Incremental", url);
        errText = Concat({UrlFileName(url), " --- Error downloading file (", e.what(), ")"});
    }
    // The message's paths and URL are shown as written when it goes into a box.
    if (!boxText)
        errText = VerbatimText(errText);
    if (!errText.empty())
        DebugWriteLineParts({DecimalText(GetCurrentProcessId()), " HTTP_DownloadFile_Incremental: ", errText});
}

void HTTP_DownloadFile(HWND wnd, const std::string& url, const std::string& localFile,
                       std::string& memData, TProgBar* bar, std::string& errText, uint32_t maxBytes)
{
    HTTP_DownloadFile_Incremental(wnd, url, localFile, std::string(), std::string(), memData, bar, errText,
                                  maxBytes);
}

void DeleteEarlierTempFiles(const std::string& localFile)
{
    WIN32_FIND_DATAA found;
    FindHandle search(FindFirstFileA(Concat({localFile, ".*"}).c_str(), &found));
    std::string path = localFile;
    const size_t nameAt = path.find_last_of("\\/:") + 1;  // 0 without a folder
    while (search) {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsDownloadTempFile(localFile, found.cFileName))
            DeleteFileA(path.replace(nameAt, std::string::npos, found.cFileName).c_str());
        if (!FindNextFileA(search.get(), &found))
            break;
    }
}

// ---- Pure parts of a download -----------------------------------------------------------------------

[[gnu::noinline]] std::string TooLargeForMemory(const std::string& fileName)
{
    return Concat({fileName, " --- Too large for memory (more than ", DecimalText(kMaxMemoryDownload), " bytes)"});
}

std::string CompleteHttpUrl(const std::string& url)
{
    return SchemeLength(url) > 0 ? url : Concat({"http://", url});
}

HttpUrlParts SplitHttpUrl(const std::string& url)
{
    HttpUrlParts parts;
    UrlSpans spans;
    if (SpanHttpUrl(url, spans)) {
        parts.host = spans.host;
        parts.port = spans.port;
        parts.path = spans.path;
        parts.secure = spans.secure;
        parts.valid = true;
    }
    return parts;
}

std::string UrlFileName(const std::string& url)
{
    return ExtractFileName(ReplaceChar(url, '/', '\\'));
}

uint32_t DownloadChunkSize(uint32_t size)
{
    const uint32_t tenth = size / 10;
    return tenth < 1 ? 1 : tenth > kReadBufferSize ? kReadBufferSize : tenth;
}

std::string DownloadTempName(const std::string& localFile, uint32_t size, uint32_t dosDate)
{
    return Concat({localFile, ".", DecimalText(static_cast<uint32_t>(size + dosDate))});
}

bool IsDownloadTempFile(const std::string& localFile, const std::string& foundName)
{
    const std::string prefix =
        Concat({std::string_view(localFile).substr(localFile.find_last_of("\\/:") + 1), "."});
    return foundName.size() > prefix.size() && StartsWithText(prefix, foundName, true) &&
           foundName.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}
