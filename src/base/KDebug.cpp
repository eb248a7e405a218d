// KDebug: the debug-line device (see KDebug.h).
#include "KDebug.h"

#include <cstdio>
#include <cstdlib>

const char* const kDebugViewerClass = ".KDebug.";
const char* const kDebugMessageName = ".K_DebugMsg.";

namespace {

// A viewer that stops answering must not hang the program: a chunk waits at most this long.
const UINT kSendTimeoutMs = 2000;

CRITICAL_SECTION g_lock;
bool g_installed = false;
UINT g_messageId = 0;
char g_buffer[kDebugBufferSize];
size_t g_used = 0;

void FlushAtExit()
{
    FlushDebugBuffer();
}

// Puts one character into the buffer; a full buffer goes out as one chunk.
void PutChar(char c)
{
    g_buffer[g_used++] = c;
    if (g_used == kDebugBufferSize)
        FlushDebugBuffer();
}

} // namespace

void InstallDebugDevice()
{
    if (g_installed)
        return;
    InitializeCriticalSection(&g_lock);
    g_messageId = RegisterWindowMessageA(kDebugMessageName);
    g_installed = true;
    std::atexit(FlushAtExit);
}

bool IsDebugDeviceInstalled()
{
    return g_installed;
}

UINT DebugMessageId()
{
    return g_messageId;
}

void DebugWrite(const std::string& text)
{
    if (!g_installed) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
    }
    EnterCriticalSection(&g_lock);
    for (char c : text)
        PutChar(c);
    LeaveCriticalSection(&g_lock);
}

void DebugWriteLine(const std::string& text)
{
    if (!g_installed) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fwrite("\n", 1, 1, stdout);
        std::fflush(stdout);
        return;
    }
    EnterCriticalSection(&g_lock);
    for (char c : text)
        PutChar(c);
    PutChar('\r');
    PutChar('\n');
    FlushDebugBuffer();
    LeaveCriticalSection(&g_lock);
}

void FlushDebugBuffer()
{
    if (!g_installed)
        return;
    EnterCriticalSection(&g_lock);  // re-entrant for the writer that already holds it
    if (g_used > 0) {
        const size_t used = g_used;
        g_used = 0;
        try {
            SendDebugText(std::string(g_buffer, used));
        } catch (...) {
            // A failed send, or no memory for the chunk, loses the chunk, never the program: this also
            // runs at exit and inside the writers' lock.
        }
    }
    LeaveCriticalSection(&g_lock);
}

void SendDebugText(const std::string& text)
{
    HWND viewer = FindWindowA(kDebugViewerClass, nullptr);
    if (!viewer || text.empty())
        return;
    const ATOM atom = GlobalAddAtomA(text.c_str());
    if (!atom)
        return;
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(viewer, g_messageId, 1, atom, SMTO_NORMAL | SMTO_ABORTIFHUNG, kSendTimeoutMs,
                        &answer);
    GlobalDeleteAtom(atom);
}
