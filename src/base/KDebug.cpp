// KDebug: the debug-line device (see KDebug.h).
#include "KDebug.h"

#include <cstdio>
#include <cstdlib>

#include "Utils_text.h"

const char* const kDebugViewerClass = ".KDebug.";
const char* const kDebugMessageName = ".K_DebugMsg.";

namespace {

// A viewer that stops answering must not hang the program: a chunk waits at most this long.
const UINT kSendTimeoutMs = 2000;

CRITICAL_SECTION g_lock;
bool g_installed = false;
UINT g_messageId = 0;
char g_buffer[kDebugBufferSize + 1];  // one more for the NUL that ends a chunk
size_t g_used = 0;

void FlushAtExit()
{
    FlushDebugBuffer();
}

// Forwards one chunk (NUL-terminated, not empty) to the viewer window, when there is one.
void SendChunk(const char* text) noexcept
{
    HWND viewer = FindWindowA(kDebugViewerClass, nullptr);
    if (!viewer)
        return;
    const ATOM atom = GlobalAddAtomA(text);
    if (!atom)
        return;
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(viewer, g_messageId, 1, atom, SMTO_NORMAL | SMTO_ABORTIFHUNG, kSendTimeoutMs,
                        &answer);
    GlobalDeleteAtom(atom);
}

// Puts one character into the buffer; a full buffer goes out as one chunk.
void PutChar(char c) noexcept
{
    g_buffer[g_used++] = c;
    if (g_used == kDebugBufferSize)
        FlushDebugBuffer();
}

// The marks of values shown in boxes (kVerbatimMark) are left out.
void PutText(std::string_view text) noexcept
{
    for (char c : text)
        if (c != kVerbatimMark)
            PutChar(c);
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

void DebugWrite(std::string_view text) noexcept
{
    if (!g_installed) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
    }
    EnterCriticalSection(&g_lock);
    PutText(text);
    LeaveCriticalSection(&g_lock);
}

void DebugWriteLine(std::string_view text) noexcept
{
    DebugWriteLineParts(&text, 1);
}

void DebugWriteLineParts(std::initializer_list<std::string_view> parts) noexcept
{
    DebugWriteLineParts(parts.begin(), parts.size());
}

void DebugWriteLineParts(const std::string_view* parts, size_t count) noexcept
{
    if (!g_installed) {
        for (size_t i = 0; i < count; ++i)
            std::fwrite(parts[i].data(), 1, parts[i].size(), stdout);
        std::fwrite("\n", 1, 1, stdout);
        std::fflush(stdout);
        return;
    }
    EnterCriticalSection(&g_lock);
    for (size_t i = 0; i < count; ++i)
        PutText(parts[i]);
    PutChar('\r');
    PutChar('\n');
    FlushDebugBuffer();
    LeaveCriticalSection(&g_lock);
}

void FlushDebugBuffer() noexcept
{
    if (!g_installed)
        return;
    EnterCriticalSection(&g_lock);  // re-entrant for the writer that already holds it
    if (g_used > 0) {
        g_buffer[g_used] = '\0';
        g_used = 0;
        SendChunk(g_buffer);
    }
    LeaveCriticalSection(&g_lock);
}

void SendDebugText(const std::string& text)
{
    if (!text.empty())
        SendChunk(text.c_str());
}
