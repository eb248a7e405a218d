// InetHTTP: fetches files over HTTP with WinINet, bound at run time from the system folder: a whole
// file onto disk (under a temporary name until it is complete) or into memory, with progress and
// transfer-rate text on a TProgBar, a process-wide abort flag, a connection test and a size query.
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

// Frees the library and forgets every bound entry point; a later call binds them afresh.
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

// The abort flag shared by all downloads: a download stops after the read during which it was set.
void SetDownloadAbort(bool abort);
bool IsDownloadAborted();

// Opens the URL in a session of its own and closes it again, made before every size query and
// download.
void ProbeUrl(const std::string& url);
// The Content-Length header as a number, -1 when absent.
int32_t GetContentLength(HINTERNET request);
// The Last-Modified header as a DOS date-time (date in the high word), 0 when absent or out of range.
uint32_t GetLastModifiedDate(HINTERNET request);
// The HTTP status code, 0 when there is none.
uint32_t GetHttpStatus(HINTERNET request);
// The size of the file at url, -1 when it cannot be opened, answers with an error status or gives
// no Content-Length.
int32_t HTTP_GetFileSize(const std::string& url);

// Sends a GET for url on session: through the URL alone when user is empty, else through a
// connection that carries user and password. The request, or null. The connection goes to the caller
// (it stays empty for a request through the URL alone), who closes the request first; the form without
// it leaves the connection to the session, which closes it.
HINTERNET OpenHttpUrl(HINTERNET session, const std::string& url, const std::string& user,
                      const std::string& password, InetHandle& connection);
HINTERNET OpenHttpUrl(HINTERNET session, const std::string& url, const std::string& user,
                      const std::string& password);
// Sets the connect, send, receive and data time-outs of a handle.
void SetInetTimeouts(HINTERNET handle, DWORD milliseconds);

// ---- Downloads ----------------------------------------------------------------------------------------

// Downloads url into localFile (received as DownloadTempName and put in place only when complete),
// or into memData when localFile is empty. wnd (when above 10) is shown first; bar (may be null)
// gets the range, one step per chunk with the progress text, and the file name as caption. errText
// is empty on success, else says what went wrong, as a message-box text whose URL and paths show as
// written (VerbatimText).
void HTTP_DownloadFile_Incremental(HWND wnd, const std::string& url, const std::string& localFile,
                                   const std::string& user, const std::string& password,
                                   std::string& memData, TProgBar* bar, std::string& errText);
void HTTP_DownloadFile(HWND wnd, const std::string& url, const std::string& localFile,
                       std::string& memData, TProgBar* bar, std::string& errText);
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
