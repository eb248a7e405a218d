// ExecPipe: runs a command line with its standard input, output and error redirected through
// anonymous pipes, collects the output as text (converted from the OEM code page), can hand each
// piece to a callback that may stop the program, and returns the exit code.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

// Receives each piece of output as it is read, and the failure text when the program cannot start.
// Setting abort ends the program.
using PipeCallback = std::function<void(const std::string& text, bool& abort)>;

// The exit code RunPiped gives when the program cannot be started, and the one it terminates an
// aborted program with.
constexpr DWORD kPipedStartFailedCode = 21;
constexpr DWORD kPipedAbortCode = 255;
constexpr size_t kPipeReadSize = 30000;

// program in double quotes when it holds a blank and no double quote, then a blank and params when
// params is not empty.
std::string BuildPipedCommandLine(const std::string& program, const std::string& params);

// Reads what waits in the pipe (at most kPipeReadSize bytes), converts it from the OEM code page,
// appends it to text up to its first zero byte and passes that piece to the callback. True when more
// was waiting than was read.
bool ReadPipeChunk(HANDLE pipe, std::string& text, bool& abort, const PipeCallback& callback);

// Runs the command hidden or shown as showCmd says and waits for it, dispatching the thread's messages,
// while collecting its output and error output. After it has ended, waits waitMs dispatching messages
// and reads what is left. True when the exit code is 0. A program that the callback aborts, that is
// still running after timeLimitMs (0: no limit), or while the program's modal windows are to close
// (IsModalStopped: a stop does not wait for it either), is terminated with kPipedAbortCode and the run
// fails. A program that cannot be started
// gives kPipedStartFailedCode and the reason in errOut (also passed to the callback).
bool RunPiped(const std::string& program, const std::string& params, uint16_t showCmd, DWORD& exitCode,
              std::string& stdOut, std::string& errOut, DWORD waitMs, const PipeCallback& callback,
              DWORD timeLimitMs = 0);
