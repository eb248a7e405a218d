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
DWORD g_workerStartDelayMs = 0;
// Worker threads that have not ended yet: the library stays loaded while there are any.
volatile LONG g_liveWorkers = 0;
// Those of them that their caller has left behind.
volatile LONG g_workersLeftBehind = 0;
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

// Read as text: WinINet's number form has 32 bits, and a length of 2^31 or more must not read as none.
int64_t ContentLengthOf(HttpQueryInfoAFn query, HINTERNET request) noexcept
{
    char text[32];
    DWORD size = sizeof text - 1;
    if (!query || !query(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr) || size == 0 ||
        size >= sizeof text)
        return -1;
    int64_t value = 0;
    for (DWORD i = 0; i < size; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        // Beyond 2^48 it stays there: far above any limit.
        value = value >= (int64_t{1} << 48) ? value : value * 10 + (text[i] - '0');
    }
    return value;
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

// Who may use and close a request's handles. They are the worker's, except while it is in a call that
// waits for the server: the window's thread may then close them to end that call (WinINet's way to end
// a blocking call from another thread, where it does), and the worker uses none of them afterwards, as
// WinINet may have given their values to another request since.
enum HandlePhase : LONG { kBetweenCalls, kInCall, kClosedByCaller, kClosedByWorker };
// Whether the worker ended or its caller left it behind, whichever came first.
enum WorkerFate : LONG { kRunning, kLeftBehind, kFinished };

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
    volatile LONG phase;     // HandlePhase
    volatile LONG fate;      // WorkerFate
    volatile LONG produced;  // slots filled so far (worker)
    volatile LONG consumed;  // slots written out so far (window's thread)
    // The request's handles: the session opened before the worker starts, the others by the worker.
    HINTERNET volatile session;
    HINTERNET volatile connection;
    HINTERNET volatile request;
    // The worker's findings, written before it leaves kOpening (error also before kFailed).
    DWORD error;
    uint32_t status;
    int64_t length;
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

// Closes the request's handles, by the one thread that the phase gave them to.
void CloseJobHandles(const InetJob& job) noexcept
{
    for (const HINTERNET handle : {job.request, job.connection, job.session})
        if (handle)
            Fn<InternetCloseHandleFn>(job.procs, kCloseHandle)(handle);
}

void ReleaseJob(InetJob* job) noexcept
{
    if (InterlockedDecrement(&job->refs) < 0)
        delete job;
}

// On the worker, before a call that waits for the server: false when the request was stopped (the
// call is not made then).
bool EnterCall(InetJob& job) noexcept
{
    return !job.stopped && InterlockedCompareExchange(&job.phase, kInCall, kBetweenCalls) == kBetweenCalls;
}

// On the worker, after such a call: false when the window's thread closed the handles meanwhile.
bool LeaveCall(InetJob& job) noexcept
{
    return InterlockedCompareExchange(&job.phase, kBetweenCalls, kInCall) == kInCall;
}

// On the worker: sends the request; the request handle, or null (with error set when it failed).
HINTERNET SendJobRequest(InetJob& job) noexcept
{
    const WinInetProcs& p = job.procs;
    HINTERNET request = nullptr;
    if (!job.verb) {
        if (!EnterCall(job))
            return nullptr;
        request = Fn<InternetOpenUrlAFn>(p, kOpenUrl)(job.session, job.fields[kUrl], nullptr, 0, job.flags, 0);
        job.error = GetLastError();
        job.request = request;
        return LeaveCall(job) ? request : nullptr;
    }
    // These two wait for nobody: made between calls, where the handles stay the worker's.
    const char* user = *job.fields[kUser] ? job.fields[kUser] : nullptr;
    const HINTERNET connection =
        Fn<InternetConnectAFn>(p, kConnect)(job.session, job.fields[kHost], job.port, user,
                                            user ? job.fields[kPassword] : nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    job.error = GetLastError();
    job.connection = connection;
    if (connection) {
        request = Fn<HttpOpenRequestAFn>(p, kOpenRequest)(connection, job.verb, job.fields[kObject], nullptr, nullptr,
                                                          nullptr, job.flags, 0);
        job.error = GetLastError();
        job.request = request;
    }
    if (!request || !EnterCall(job))
        return nullptr;
    const BOOL sent = Fn<HttpSendRequestAFn>(p, kSendRequest)(request, nullptr, 0, nullptr, 0);
    job.error = GetLastError();
    return LeaveCall(job) && sent ? request : nullptr;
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
    const DWORD chunk = DownloadChunkSize(job.length < 0 || job.length > UINT32_MAX ? UINT32_MAX
                                                                                     : static_cast<uint32_t>(job.length));
    LONG n = 0;
    for (;;) {
        if (n - job.consumed >= kSlotCount) {  // full: the window's thread writes some out first
            if (job.stopped)
                return kFailed;
            WaitForSingleObject(job.space, kWaitSliceMs);
            continue;
        }
        const LONG slot = n % kSlotCount;
        DWORD count = 0;
        if (!EnterCall(job))
            return kFailed;
        const BOOL ok = read(request, job.slots[slot], chunk, &count);
        const DWORD error = GetLastError();
        if (!LeaveCall(job))
            return kFailed;
        if (!ok) {
            job.error = error;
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
}

DWORD WINAPI RunJob(void* param) noexcept
{
    InetJob& job = *static_cast<InetJob*>(param);
    if (g_workerStartDelayMs)
        Sleep(g_workerStartDelayMs);
    // A request stopped before its worker ran is never sent.
    const HINTERNET request = job.stopped ? nullptr : SendJobRequest(job);
    if (request) {
        const auto query = Fn<HttpQueryInfoAFn>(job.procs, kQueryInfo);
        job.status = HttpStatusOf(query, request);
        job.length = ContentLengthOf(query, request);
        job.date = LastModifiedOf(query, request);
    }
    SetJobState(job, !request ? kFailed : job.readBody ? kReading : kEnded);
    if (request && job.readBody)
        SetJobState(job, ReadAhead(job, request));
    // Under Wine, closing a request whose body is not read to its announced end reads the rest first:
    // the worker does it, never the window's thread.
    if (InterlockedCompareExchange(&job.phase, kClosedByWorker, kBetweenCalls) == kBetweenCalls)
        CloseJobHandles(job);
    if (InterlockedExchange(&job.fate, kFinished) == kLeftBehind)
        InterlockedDecrement(&g_workersLeftBehind);
    ReleaseJob(&job);
    InterlockedDecrement(&g_liveWorkers);
    return 0;
}

// Counts the job's worker as left behind, unless it has ended already.
void LeaveBehind(InetJob& job) noexcept
{
    InterlockedIncrement(&g_workersLeftBehind);
    if (InterlockedCompareExchange(&job.fate, kLeftBehind, kRunning) != kRunning)
        InterlockedDecrement(&g_workersLeftBehind);
}

enum WaitEnd { kNews, kAborted, kTimedOut };

// A request sent and read by a worker thread of its own while the calling thread waits with its
// messages dispatched. Going, it stops the worker, which ends by itself between WinINet calls; a worker
// still held in a call after a moment has the request's handles closed, is waited for a little
// longer, and is else left behind. No request is made after an abort, nor while too many workers are
// left behind.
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
        if (g_downloadAborted) {
            refusal_ = kAborted;
            return;
        }
        if (g_workersLeftBehind >= kMaxWorkersLeftBehind) {
            refusal_ = kTimedOut;
            return;
        }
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
        AssignConcat(job.text, {SchemeLength(url) ? "" : "http://", url, end, parts.host, end, "/", parts.path, end,
                                user, end, password, end});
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
        const int64_t start = PerfMilliseconds();
        while (thread_ && PumpedWait(thread_.get(), kWaitSliceMs / 2) != WAIT_OBJECT_0) {
            const int64_t waited = PerfMilliseconds() - start;
            // A worker that closes its own handles may read the rest of a body meanwhile (see RunJob).
            if (job.phase == kClosedByWorker || waited >= kStopGraceMs + kWorkerEndWaitMs) {
                LeaveBehind(job);
                break;
            }
            if (waited >= kStopGraceMs && InterlockedCompareExchange(&job.phase, kClosedByCaller, kInCall) == kInCall)
                CloseJobHandles(job);
        }
        if (!thread_)  // no worker ever had the session
            CloseJobHandles(job);
        ReleaseJob(job_);
    }

    InetCall(const InetCall&) = delete;
    InetCall& operator=(const InetCall&) = delete;

    bool HasSession() const { return hasSession_; }
    InetJob& Job() const { return *job_; }

    // Waits until the worker has news (its state or its count of filled slots is other than given),
    // the abort flag is set, or the time-out passes without news. A request that never started is
    // news at once (its state is kFailed), unless it was refused: then the refusal's reason.
    WaitEnd Await(LONG state, LONG produced) const
    {
        if (refusal_ != kNews)
            return refusal_;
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

    // Waits for the answer's headers: kNews when they came or the request failed (state kFailed).
    WaitEnd AwaitHeaders() const { return Await(kOpening, 0); }

private:
    InetJob* job_;
    FileHandle thread_;
    bool hasSession_ = false;
    WaitEnd refusal_ = kNews;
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

// The receiving end of a download: a file, created on the first chunk and kept open, or memory. A
// file that it created goes with it unless it was kept, whatever way the download ends.
class DownloadSink {
public:
    // held: the file is made new (never one that is there already) and shared for reading only.
    DownloadSink(const std::string& target, std::string& memData, bool held)
        : target_(target), memData_(memData), held_(held)
    {
    }
    ~DownloadSink()
    {
        file_.reset();
        if (created_ && !kept_)
            DeleteFileA(target_.c_str());
    }
    DownloadSink(const DownloadSink&) = delete;
    DownloadSink& operator=(const DownloadSink&) = delete;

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
        file_.reset(CreateFileA(target_.c_str(), held_ ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE,
                                held_ ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                held_ ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        created_ = file_.valid();
        return created_ || FileFailed("create", GetLastError(), errText);
    }

    // Creates the file when nothing was written to it yet and checks that it holds the count bytes
    // received (another program may write to a file that is not held).
    bool Finish(uint64_t count, std::string& errText)
    {
        if (!Open(errText))
            return false;
        DWORD high = 0;
        const DWORD low = GetFileSize(file_.get(), &high);
        return ((static_cast<uint64_t>(high) << 32) | low) == count || FileFailed("write", ERROR_WRITE_FAULT, errText);
    }

    void Close() { file_.reset(); }

    // The file stays; its handle (if still open) is handed over.
    FileHandle Keep()
    {
        kept_ = true;
        return std::move(file_);
    }

private:
    // errText: the file, what failed and the system's reason for code; false.
    [[gnu::noinline]] bool FileFailed(const char* what, DWORD code, std::string& errText) const
    {
        AssignConcat(errText, {target_, " --- Unable to ", what, " file (", GetLastErrorText(code), ")"});
        return false;
    }

    const std::string& target_;
    std::string& memData_;
    const bool held_;
    bool created_ = false;
    bool kept_ = false;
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

// The error of a request that got no answer, in time or at all.
[[gnu::noinline]] std::string OpenErrorText(const std::string& url, bool timedOut)
{
    return Concat({"Unable to open Internet Connection: ", url, timedOut ? " (The operation timed out)" : ""});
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
// when errText is that explanation. user: null without one. held: see HTTP_DownloadHeldFile (localFile
// is not empty then).
bool Download(HWND wnd, const std::string& url, const std::string& localFile, const char* user,
              const char* password, std::string& memData, TProgBar* bar, std::string& errText,
              uint32_t maxBytes, FileHandle* held)
{
    const std::string fileName = UrlFileName(url);
    // A server that let the probe time out would let the download wait as long again.
    if (!ProbeUrl(url)) {
        errText = OpenErrorText(url, true);
        return false;
    }

    const InetCall call(kDownloadAgent, url, user ? "GET" : nullptr, user ? user : "", password,
                        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, true);
    InetJob& job = call.Job();
    const WaitEnd headers = call.AwaitHeaders();
    if (headers == kAborted) {
        errText = "Download Aborted";
        return false;
    }
    if (headers == kTimedOut || (call.HasSession() && job.state == kFailed)) {
        errText = OpenErrorText(url, headers == kTimedOut);
        return false;
    }
    if (!call.HasSession()) {
        errText = "Unable to initialize \"WinINet.dll\"";
        return false;
    }

    // An error status is a failed download; its page is not the file asked for. Nor is the page of a
    // redirection that was not followed (it names no other place).
    const uint32_t status = job.status;
    if (status == 404) {
        errText = Http404Explanation(url);
        return true;
    }
    if (status >= 300) {
        AssignConcat(errText, {url, " --- HTTP status ", DecimalText(status)});
        return false;
    }

    const int64_t length = job.length;
    const bool sizeKnown = length >= 0;
    if (length == 0) {
        AssignConcat(errText, {url, " --- File Not Found !"});
        return false;
    }
    if (localFile.empty() && length > static_cast<int64_t>(kMaxMemoryDownload)) {
        errText = TooLargeForMemory(fileName);
        return false;
    }
    // The most bytes kept: the announced size, or less when the caller expects less.
    const uint32_t size = sizeKnown && length < UINT32_MAX ? static_cast<uint32_t>(length) : UINT32_MAX;
    const uint32_t limit = maxBytes != 0 && maxBytes < size ? maxBytes : size;
    if (sizeKnown && length > static_cast<int64_t>(limit)) {
        errText = MoreThanExpected(fileName, limit);
        return false;
    }

    if (IsAbove10(wnd))
        ShowWindow(wnd, SW_SHOW);
    std::string target = localFile;
    if (!localFile.empty() && !held) {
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
    DownloadSink sink(target, memData, held != nullptr);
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
    else if (errText.empty() && sizeKnown && done != static_cast<uint64_t>(length))
        AssignConcat(errText, {fileName, " --- Incomplete download (", DecimalText(done), " of ",
                               DecimalText(static_cast<uint64_t>(length)), " bytes received)"});

    if (!target.empty() && errText.empty() && sink.Finish(done, errText)) {
        if (held) {
            *held = sink.Keep();
        } else {
            sink.Close();
            if (ReplaceFile(target, localFile)) {
                sink.Keep();
            } else {
                const DWORD code = GetLastError();
                AssignConcat(errText,
                             {"Unable to save ", target, " as ", localFile, " (", GetLastErrorText(code), ")"});
            }
        }
    }
    return false;
}


// A download with its error text made ready for a box and written as a debug line: nothing it meets,
// an exception included, leaves it.
void RunDownload(HWND wnd, const std::string& url, const std::string& localFile, const char* user,
                 const char* password, std::string& memData, TProgBar* bar, std::string& errText,
                 uint32_t maxBytes, FileHandle* held)
{
    errText.clear();
    memData.clear();
    bool boxText = false;
    try {
        boxText = Download(wnd, url, localFile, user, password, memData, bar, errText, maxBytes, held);
    } catch (const std::exception& e) {
        LogException(e, "HTTP_DownloadFile_Incremental", url);
        AssignConcat(errText, {UrlFileName(url), " --- Error downloading file (", e.what(), ")"});
    }
    // The message's paths and URL are shown as written when it goes into a box.
    if (!boxText)
        errText = VerbatimText(errText);
    if (!errText.empty())
        DebugWriteLineParts({DecimalText(GetCurrentProcessId()), " HTTP_DownloadFile_Incremental: ", errText});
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

long WorkersLeftBehind()
{
    return g_workersLeftBehind;
}

void SetWorkerStartDelay(DWORD milliseconds)
{
    g_workerStartDelayMs = milliseconds;
}

bool ProbeUrl(const std::string& url)
{
    // A HEAD request: the answer is not used, and a GET would bring the whole file, which WinINet
    // may go on reading when the request is closed.
    const InetCall call(kProbeAgent, url, "HEAD", "", "", INTERNET_FLAG_NO_CACHE_WRITE, false);
    return call.AwaitHeaders() != kTimedOut;
}

int64_t GetContentLength(HINTERNET request)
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

int64_t HTTP_GetFileSize(const std::string& url)
{
    int64_t size = -1;
    if (ProbeUrl(url)) {
        const InetCall call(kProbeAgent, url, nullptr, "", "", INTERNET_FLAG_NO_CACHE_WRITE, false);
        if (call.AwaitHeaders() == kNews && call.Job().state != kFailed && call.Job().status < 300)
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
    RunDownload(wnd, url, localFile, user.empty() ? nullptr : user.c_str(), password.c_str(), memData, bar, errText,
                maxBytes, nullptr);
}

void HTTP_DownloadHeldFile(HWND wnd, const std::string& url, const std::string& localFile, TProgBar* bar,
                           std::string& errText, uint32_t maxBytes, FileHandle& held)
{
    std::string memData;
    held.reset();
    RunDownload(wnd, url, localFile, nullptr, "", memData, bar, errText, maxBytes, &held);
}

void HTTP_DownloadFile(HWND wnd, const std::string& url, const std::string& localFile,
                       std::string& memData, TProgBar* bar, std::string& errText, uint32_t maxBytes)
{
    RunDownload(wnd, url, localFile, nullptr, "", memData, bar, errText, maxBytes, nullptr);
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
