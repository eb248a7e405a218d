// InetHTTP: HTTP downloads over WinINet (see InetHTTP.h).
//
// Every WinINet function is bound at run time from the system folder's WinINet.dll: a setup file
// runs with administrator rights from wherever it was saved, and a library linked by name would be
// looked for in that folder first.
#include "InetHTTP.h"

#include <cstring>
#include <vector>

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

// The library and its entry points, each bound on first use.
struct WinInetProcs {
    InternetGetConnectedStateFn getConnectedState = nullptr;
    InternetCloseHandleFn closeHandle = nullptr;
    InternetOpenAFn open = nullptr;
    InternetOpenUrlAFn openUrl = nullptr;
    HttpQueryInfoAFn queryInfo = nullptr;
    InternetReadFileFn readFile = nullptr;
    InternetConnectAFn connect = nullptr;
    HttpOpenRequestAFn openRequest = nullptr;
    HttpSendRequestAFn sendRequest = nullptr;
    InternetSetOptionAFn setOption = nullptr;
    InternetGetLastResponseInfoAFn lastResponseInfo = nullptr;
};

HMODULE g_winInet = nullptr;
WinInetProcs g_procs;
bool g_downloadAborted = false;
bool (*g_connectionTest)(std::string& errText) = nullptr;

template <typename F>
F Bound(F& slot, const char* name)
{
    if (!slot)
        slot = reinterpret_cast<F>(BindWinInetProc(g_winInet, kWinInetDll, name));
    return slot;
}

HINTERNET OpenSession(const char* agent)
{
    return DynInternetOpen(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The length of a leading "scheme://", 0 when url has none.
size_t SchemeLength(const std::string& url)
{
    if (url.empty() || !IsAsciiLetter(url[0]))
        return 0;
    size_t i = 1;
    while (i < url.size() && (IsAsciiLetter(url[i]) || (url[i] >= '0' && url[i] <= '9') || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.'))
        ++i;
    return url.compare(i, 3, "://") == 0 ? i + 3 : 0;
}

// Whether the URL can be asked for through a connection of its own: it is valid, and WinINet has the
// functions for it.
bool CanSendRequest(const HttpUrlParts& parts)
{
    return parts.valid && Bound(g_procs.connect, "InternetConnectA") &&
           Bound(g_procs.openRequest, "HttpOpenRequestA") && Bound(g_procs.sendRequest, "HttpSendRequestA");
}

// Connects to the URL's host (as user, when one is given) and sends verb for its path with flags
// (https adds INTERNET_FLAG_SECURE); the request, or null. The connection goes to connection, to be
// closed after the request. Only for a URL that CanSendRequest allows.
HINTERNET SendRequest(HINTERNET session, const HttpUrlParts& parts, const char* verb, const char* user,
                      const char* password, DWORD flags, InetHandle& connection)
{
    InetHandle opened(
        g_procs.connect(session, parts.host.c_str(), parts.port, user, password, INTERNET_SERVICE_HTTP, 0, 0));
    if (!opened)
        return nullptr;
    const std::string object = Concat({"/", parts.path});
    InetHandle request(g_procs.openRequest(opened.get(), verb, object.c_str(), nullptr, nullptr, nullptr,
                                           flags | (parts.secure ? INTERNET_FLAG_SECURE : 0), 0));
    if (!request || !g_procs.sendRequest(request.get(), nullptr, 0, nullptr, 0))
        return nullptr;  // the request, then the connection, are closed on the way out
    connection = std::move(opened);
    return request.release();
}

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

// The error text of a failed read: the system's text for code, else the server's last response, when
// either says anything.
[[gnu::noinline]] std::string ReadErrorText(const std::string& fileName, DWORD code)
{
    std::string detail = code ? GetLastErrorText(code) : std::string();
    if (detail.empty())
        GetInetResponseInfo(detail);
    if (detail.empty())
        return Concat({fileName, " --- Error downloading file"});
    return Concat({fileName, " --- Error downloading file (", detail, ")"});
}

// Error texts are plain messages, except the explanation of a 404 status, which is a box text; true
// when errText is that explanation.
bool Download(HWND wnd, const std::string& url, const std::string& localFile, const std::string& user,
              const std::string& password, std::string& memData, TProgBar* bar, std::string& errText)
{
    const std::string fileName = UrlFileName(url);
    ProbeUrl(url);

    InetHandle session(OpenSession(kDownloadAgent));
    if (!session) {
        errText = "Unable to initialize \"WinINet.dll\"";
        return false;
    }
    SetInetTimeouts(session.get(), kDownloadTimeoutMs);
    InetHandle connection;
    InetHandle request(OpenHttpUrl(session.get(), url, user, password, connection));
    if (!request) {
        errText = Concat({"Unable to open Internet Connection: ", url});
        return false;
    }

    // An error status is a failed download; its page is not the file asked for.
    const uint32_t status = GetHttpStatus(request.get());
    if (status == 404) {
        errText = Http404Explanation(url);
        return true;
    }
    if (status >= 400) {
        errText = Concat({url, " --- HTTP status ", DecimalText(status)});
        return false;
    }

    const int32_t contentLength = GetContentLength(request.get());
    const bool sizeKnown = contentLength != -1;
    const uint32_t size = static_cast<uint32_t>(contentLength);
    const uint32_t date = GetLastModifiedDate(request.get());
    if (size == 0) {
        errText = Concat({url, " --- File Not Found !"});
        return false;
    }
    if (localFile.empty() && sizeKnown && size > kMaxMemoryDownload) {
        errText = TooLargeForMemory(fileName);
        return false;
    }

    if (IsAbove10(wnd))
        ShowWindow(wnd, SW_SHOW);
    std::string target;
    if (!localFile.empty()) {
        target = DownloadTempName(localFile, size, date);
        DeleteEarlierTempFiles(localFile);
    }
    const uint32_t chunk = DownloadChunkSize(size);
    if (bar)
        bar->SetRange(1, static_cast<int>((static_cast<uint64_t>(size) + chunk - 1) / chunk + 1));
    TBytesRate rate(size > 102400, size > 10485760);
    if (bar)
        bar->SetCaption(fileName);

    DownloadSink sink(target, memData);
    std::vector<char> buffer(kReadBufferSize);
    uint64_t done = 0;
    bool sinkFailed = false;
    DWORD read = 0;
    do {
        // Lets the windows (and whoever sets the abort flag) run between reads, without sleeping.
        PumpMessagesIfDue();
        read = 0;
        const bool ok = DynInternetReadFile(request.get(), buffer.data(), chunk, &read) != FALSE;
        if (ok) {
            done += read;
            if (read > 0 && !sink.Add(buffer.data(), read, fileName, errText)) {
                sinkFailed = true;
                break;
            }
        } else {
            const DWORD code = GetLastError();
            errText = ReadErrorText(fileName, code);
        }
        const std::string rateText =
            rate.FormatProgress(static_cast<int32_t>(size), static_cast<int32_t>(done), static_cast<int32_t>(read));
        if (ok && read > 0 && bar)
            bar->Step(rateText);
    } while (read > 0 && !g_downloadAborted);

    if (g_downloadAborted)
        errText = "Download Aborted";
    else if (!sinkFailed && errText.empty() && sizeKnown && done != size)
        errText = Concat({fileName, " --- Incomplete download (", DecimalText(done), " of ",
                          DecimalText(size), " bytes received)"});

    if (!target.empty()) {
        if (errText.empty())
            sink.Open(errText);
        sink.Close();
        if (errText.empty() && static_cast<uint64_t>(GetFileSizeByName(target)) != done)
            errText = Concat({target, " --- Size on disk differs from the ", DecimalText(done), " bytes received"});
        if (errText.empty() && !ReplaceFile(target, localFile)) {
            const DWORD code = GetLastError();
            errText = Concat({"Unable to save ", target, " as ", localFile, " (", GetLastErrorText(code), ")"});
        }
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
    const auto fn = Bound(g_procs.getConnectedState, "InternetGetConnectedState");
    return fn ? fn(flags, reserved) : FALSE;
}

BOOL DynInternetCloseHandle(HINTERNET handle)
{
    const auto fn = Bound(g_procs.closeHandle, "InternetCloseHandle");
    return fn ? fn(handle) : FALSE;
}

HINTERNET DynInternetOpen(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags)
{
    const auto fn = Bound(g_procs.open, "InternetOpenA");
    return fn ? fn(agent, accessType, proxy, proxyBypass, flags) : nullptr;
}

HINTERNET DynInternetOpenUrl(HINTERNET session, LPCSTR url, LPCSTR headers, DWORD headersLength,
                             DWORD flags, DWORD_PTR context)
{
    const auto fn = Bound(g_procs.openUrl, "InternetOpenUrlA");
    return fn ? fn(session, url, headers, headersLength, flags, context) : nullptr;
}

BOOL DynHttpQueryInfo(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                      LPDWORD index)
{
    const auto fn = Bound(g_procs.queryInfo, "HttpQueryInfoA");
    return fn ? fn(request, infoLevel, buffer, bufferLength, index) : FALSE;
}

BOOL DynInternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, LPDWORD read)
{
    const auto fn = Bound(g_procs.readFile, "InternetReadFile");
    return fn ? fn(file, buffer, toRead, read) : FALSE;
}

void UnloadWinInet()
{
    if (g_winInet)
        FreeLibrary(g_winInet);
    g_winInet = nullptr;
    g_procs = WinInetProcs();
}

// ---- Connection, abort flag, size query -------------------------------------------------------------

void GetInetResponseInfo(std::string& text)
{
    text.clear();
    try {
        const auto fn = Bound(g_procs.lastResponseInfo, "InternetGetLastResponseInfoA");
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

void ProbeUrl(const std::string& url)
{
    InetHandle session(OpenSession(kProbeAgent));
    if (!session)
        return;
    // A HEAD request: the answer is not used, and a GET would bring the whole file, which WinINet
    // may go on reading when the request is closed.
    const std::string complete = CompleteHttpUrl(url);
    const HttpUrlParts parts = SplitHttpUrl(complete);
    if (!CanSendRequest(parts)) {
        InetHandle(DynInternetOpenUrl(session.get(), complete.c_str(), nullptr, 0, 0, 0));
        return;
    }
    InetHandle connection;
    InetHandle(SendRequest(session.get(), parts, "HEAD", nullptr, nullptr, 0, connection));
}

int32_t GetContentLength(HINTERNET request)
{
    int32_t value = -1;
    DWORD length = sizeof value;
    if (!DynHttpQueryInfo(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &value, &length, nullptr))
        return -1;
    return value;
}

uint32_t GetLastModifiedDate(HINTERNET request)
{
    SYSTEMTIME time = {};
    DWORD length = sizeof time;
    if (!DynHttpQueryInfo(request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &time, &length,
                          nullptr))
        return 0;
    FILETIME fileTime;
    WORD dosDate = 0;
    WORD dosTime = 0;
    if (!SystemTimeToFileTime(&time, &fileTime) || !FileTimeToDosDateTime(&fileTime, &dosDate, &dosTime))
        return 0;
    return (static_cast<uint32_t>(dosDate) << 16) | dosTime;
}

uint32_t GetHttpStatus(HINTERNET request)
{
    DWORD status = 0;
    DWORD length = sizeof status;
    if (!DynHttpQueryInfo(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr))
        return 0;
    return status;
}

int32_t HTTP_GetFileSize(const std::string& url)
{
    ProbeUrl(url);
    int32_t size = -1;
    InetHandle session(OpenSession(kProbeAgent));
    if (session) {
        InetHandle request(DynInternetOpenUrl(session.get(), CompleteHttpUrl(url).c_str(), nullptr, 0, 0, 0));
        if (request && GetHttpStatus(request.get()) < 400)
            size = GetContentLength(request.get());
    }
    DebugWriteLineParts({"HTTP_GetFileSize=", DecimalText(size), "  ", url});
    return size;
}

HINTERNET OpenHttpUrl(HINTERNET session, const std::string& url, const std::string& user,
                      const std::string& password, InetHandle& connection)
{
    connection.reset();
    const DWORD reload = INTERNET_FLAG_RELOAD;
    if (user.empty())
        return DynInternetOpenUrl(session, CompleteHttpUrl(url).c_str(), nullptr, 0, reload, 0);
    const HttpUrlParts parts = SplitHttpUrl(url);
    if (!CanSendRequest(parts))
        return nullptr;
    return SendRequest(session, parts, "GET", user.c_str(), password.c_str(), reload, connection);
}

HINTERNET OpenHttpUrl(HINTERNET session, const std::string& url, const std::string& user,
                      const std::string& password)
{
    InetHandle connection;
    const HINTERNET request = OpenHttpUrl(session, url, user, password, connection);
    connection.release();  // closed with the session
    return request;
}

void SetInetTimeouts(HINTERNET handle, DWORD milliseconds)
{
    const auto fn = Bound(g_procs.setOption, "InternetSetOptionA");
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
                                   std::string& memData, TProgBar* bar, std::string& errText)
{
    errText.clear();
    memData.clear();
    bool boxText = false;
    try {
        boxText = Download(wnd, url, localFile, user, password, memData, bar, errText);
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
                       std::string& memData, TProgBar* bar, std::string& errText)
{
    HTTP_DownloadFile_Incremental(wnd, url, localFile, std::string(), std::string(), memData, bar, errText);
}

void DeleteEarlierTempFiles(const std::string& localFile)
{
    const size_t sep = localFile.find_last_of("\\/:");
    const std::string folder = sep == std::string::npos ? std::string() : localFile.substr(0, sep + 1);
    WIN32_FIND_DATAA found;
    FindHandle search(FindFirstFileA(Concat({localFile, ".*"}).c_str(), &found));
    if (!search)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            IsDownloadTempFile(localFile, found.cFileName))
            DeleteFileA(Concat({folder, found.cFileName}).c_str());
    } while (FindNextFileA(search.get(), &found));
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
    const size_t schemeLength = SchemeLength(url);
    const std::string scheme = UpperText(url.substr(0, schemeLength));
    if (schemeLength > 0 && scheme != "HTTP://" && scheme != "HTTPS://")
        return parts;
    parts.secure = scheme == "HTTPS://";
    parts.port = parts.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    const std::string rest = url.substr(schemeLength);
    const size_t slash = rest.find('/');
    std::string hostPort = rest.substr(0, slash);
    parts.path = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    const size_t colon = hostPort.find(':');
    if (colon != std::string::npos) {
        const int64_t port = TextToInt64Def(hostPort.substr(colon + 1), -1);
        if (port < 1 || port > 65535)
            return parts;
        parts.port = static_cast<INTERNET_PORT>(port);
        hostPort.resize(colon);
    }
    parts.host = hostPort;
    parts.valid = !parts.host.empty();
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
    const std::string prefix = Concat({ExtractFileName(ReplaceChar(localFile, '/', '\\')), "."});
    if (foundName.size() <= prefix.size() || !StartsWithText(prefix, foundName, true))
        return false;
    for (size_t i = prefix.size(); i < foundName.size(); ++i)
        if (foundName[i] < '0' || foundName[i] > '9')
            return false;
    return true;
}
