// InetHTTP: fetches files over HTTP with WinINet, bound at run time from the system folder: a whole
// file onto disk (under a temporary name until it is complete, or held under its own name from its
// creation) or into memory, with progress and transfer-rate text on a TProgBar, a process-wide abort
// flag, a connection test and a size query.
// Every request runs on a worker thread of its own while the calling (window's) thread dispatches its
// messages, so that an abort or a silent server never holds that thread longer than a moment.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <string>

#include "Handles.h"

class TProgBar;

// ---- Run-time binding -------------------------------------------------------------------------------

// Loads the library when library is null (and keeps the handle), then looks procName up; null when
// either fails. A bare dllName is loaded from the system folder.
void* BindWinInetProc(HMODULE& library, const char* dllName, const char* procName);

// The WinINet functions of the same names, bound on first use; 0 or null while they cannot be bound.
BOOL DynInternetGetConnectedState(LPDWORD flags, DWORD reserved);
BOOL DynInternetCloseHandle(HINTERNET handle);
HINTERNET DynInternetOpen(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags);
HINTERNET DynInternetOpenUrl(HINTERNET session, LPCSTR url, LPCSTR headers, DWORD headersLength,
                             DWORD flags, DWORD_PTR context);
BOOL DynHttpQueryInfo(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                      LPDWORD index);
BOOL DynInternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, LPDWORD read);

// Forgets every bound entry point and frees the library, unless a worker thread left behind by a
// stopped request may still be inside it; a later call binds them afresh.
void UnloadWinInet();

// Owns a WinINet handle (a session, a connection or a request) and closes it. Closing a handle also
// closes the handles made on it, so a request is closed before its connection and that before its
// session.
using InetHandle = HandleOwner<handles_detail::NullIsNoneTraits<HINTERNET, DynInternetCloseHandle>>;

// ---- Connection, abort flag, size query -------------------------------------------------------------

// The server's last response text (for the detail of a failed read), else empty.
void GetInetResponseInfo(std::string& text);
bool TestInternetConnection(std::string& errText);
bool IsInternetConnected();
// Puts test in the place of the system's connection test (null: the system's again). For the tests:
// Wine reports a connection whatever the network.
void SetConnectionTest(bool (*test)(std::string& errText));

// The abort flag shared by all requests: the probe, the size query and the download that runs when it
// is set stop within a fraction of a second (the download with "Download Aborted"), whatever the
// server does.
void SetDownloadAbort(bool abort);
bool IsDownloadAborted();
// The longest wait for a server, for the answer to a request and for the next data of a body, on top
// of WinINet's own time-outs (which not every WinINet enforces): 180 s, or for the tests the given
// milliseconds (0: 180 s again).
void SetRequestTimeout(DWORD milliseconds);
// Every request runs on a worker thread; one that WinINet still holds in a call when its request has
// been given up is left behind until that call returns. While kMaxWorkersLeftBehind are, a request
// fails at once as timed out (a server that answers nothing would cost a thread for each).
constexpr long kMaxWorkersLeftBehind = 4;
long WorkersLeftBehind();
// For the tests: every worker waits this long before its first step, as one does that the system
// starts late (0: none).
void SetWorkerStartDelay(DWORD milliseconds);

// Asks for the URL's headers (HEAD) in a session of its own and closes it again, made before every
// size query and download. False when no answer came within the time-out: the request that would
// follow is not made.
bool ProbeUrl(const std::string& url);
// The Content-Length header as a number (also 2^31 and more), -1 when absent or not a number.
int64_t GetContentLength(HINTERNET request);
// The Last-Modified header as a DOS date-time (date in the high word), 0 when absent or out of range.
uint32_t GetLastModifiedDate(HINTERNET request);
// The HTTP status code, 0 when there is none.
uint32_t GetHttpStatus(HINTERNET request);
// The size of the file at url, -1 when it cannot be opened, answers with a status other than 2xx (a
// 3xx that was not followed included), gives no Content-Length, or when the abort flag or the
// time-out ends the query.
int64_t HTTP_GetFileSize(const std::string& url);

// Sets the connect, send, receive and data time-outs of a handle.
void SetInetTimeouts(HINTERNET handle, DWORD milliseconds);

// ---- Downloads ----------------------------------------------------------------------------------------

// Downloads url into localFile (received as DownloadTempName and put in place only when complete),
// or into memData when localFile is empty. wnd (when above 10) is shown first; bar (may be null)
// gets the range, one step per chunk with the progress text, and the file name as caption. errText
// is empty on success, else says what went wrong, as a message-box text whose URL and paths show as
// written (VerbatimText). An answer with a status other than 2xx (a 3xx that was not followed
// included) fails. maxBytes is the most the caller accepts (0: no limit of its own; no download takes
// more than 4294967295 bytes): the download fails as soon as it has more than that or than the
// server's Content-Length, and before it writes anything when the Content-Length is above the limit.
// A failed or aborted download leaves no temporary file, whatever way it ends.
void HTTP_DownloadFile_Incremental(HWND wnd, const std::string& url, const std::string& localFile,
                                   const std::string& user, const std::string& password,
                                   std::string& memData, TProgBar* bar, std::string& errText,
                                   uint32_t maxBytes = 0);
void HTTP_DownloadFile(HWND wnd, const std::string& url, const std::string& localFile,
                       std::string& memData, TProgBar* bar, std::string& errText, uint32_t maxBytes = 0);
// As HTTP_DownloadFile, but straight into localFile, which the download creates (never one that is
// there already) and holds from then on without write and delete sharing: no other program can
// change, replace or delete it. On success held takes that handle (read and write access); on failure
// the file goes.
void HTTP_DownloadHeldFile(HWND wnd, const std::string& url, const std::string& localFile, TProgBar* bar,
                           std::string& errText, uint32_t maxBytes, FileHandle& held);
// Deletes the temporary files of earlier downloads to localFile (localFile + "." + digits); localFile
// itself and other files that merely begin with its name stay.
void DeleteEarlierTempFiles(const std::string& localFile);

// ---- Pure parts of a download -----------------------------------------------------------------------

// A download into memory larger than this fails.
constexpr uint32_t kMaxMemoryDownload = 16u * 1024 * 1024;
// The error of such a download (or of a local file read in its place): name, then what went wrong.
std::string TooLargeForMemory(const std::string& fileName);

// url as WinINet opens it: a URL with a scheme ("https://" ...) unchanged, otherwise "http://" + url.
std::string CompleteHttpUrl(const std::string& url);

struct HttpUrlParts {
    std::string host;
    INTERNET_PORT port = INTERNET_DEFAULT_HTTP_PORT;
    std::string path;  // without its leading "/"
    bool secure = false;
    bool valid = false;
};
// Host, port and path of url for a request through a connection ("http://" may be left out).
HttpUrlParts SplitHttpUrl(const std::string& url);

// The last part of a URL's path (the file name that error texts and the caption show).
std::string UrlFileName(const std::string& url);
// Bytes asked for per read: a tenth of size, at least 1, at most 8192.
uint32_t DownloadChunkSize(uint32_t size);
// localFile + "." + the decimal value of size + dosDate (modulo 2^32).
std::string DownloadTempName(const std::string& localFile, uint32_t size, uint32_t dosDate);
// Whether the file name foundName is an earlier temporary file of localFile's: its file name, ".",
// and decimal digits only.
bool IsDownloadTempFile(const std::string& localFile, const std::string& foundName);
