// KDebug: the debug-line device. Text written here is buffered (128 characters) and every chunk is
// forwarded to a debug viewer window of class ".KDebug." through a global atom and the registered
// message ".K_DebugMsg.". Until the program installs the device, debug lines go to standard output.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>

constexpr size_t kDebugBufferSize = 128;
extern const char* const kDebugViewerClass;    // ".KDebug."
extern const char* const kDebugMessageName;    // ".K_DebugMsg."

// Takes over the debug output: creates the flush lock and registers the viewer message. Idempotent.
// Text still buffered when the process ends is flushed.
void InstallDebugDevice();
bool IsDebugDeviceInstalled();
UINT DebugMessageId();

// Writes text (no line end) or text and CR LF to the device.
void DebugWrite(std::string_view text) noexcept;
void DebugWriteLine(std::string_view text) noexcept;
// Writes the parts one after the other and CR LF, as one line (no other thread's text between them).
void DebugWriteLineParts(const std::string_view* parts, size_t count) noexcept;
void DebugWriteLineParts(std::initializer_list<std::string_view> parts) noexcept;

// Sends what the buffer holds to the viewer and empties it.
void FlushDebugBuffer() noexcept;

// Forwards one chunk to the viewer window, when there is one; waits at most a few seconds for it.
void SendDebugText(const std::string& text);
