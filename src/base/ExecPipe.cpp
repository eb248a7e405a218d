// ExecPipe: a program run with piped standard handles (see ExecPipe.h).
#include "ExecPipe.h"

#include <vector>

#include "Handles.h"
#include "KMsgBox.h"
#include "Utils_diag.h"
#include "Utils_text.h"

namespace {

constexpr DWORD kStartFlags = STARTF_USESHOWWINDOW | STARTF_FORCEOFFFEEDBACK | STARTF_USESTDHANDLES;  // 0x141
constexpr size_t kMaxCommandLine = 32766;
constexpr size_t kReportedCommandLength = 256;

// One anonymous pipe whose child end alone is inheritable. The parent's end must not reach the child:
// a child that holds the write end of its own standard input never sees that input end.
struct Pipe {
    FileHandle read;
    FileHandle write;
};

bool MakeNotInheritable(FileHandle& end)
{
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), end.get(), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return false;
    end.reset(copy);
    return true;
}

bool CreateChildPipe(Pipe& pipe, bool childReads)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
        return false;
    pipe.read.reset(readEnd);
    pipe.write.reset(writeEnd);
    return MakeNotInheritable(childReads ? pipe.write : pipe.read);
}

// Terminates the program when the run is left while it still runs (an exception from a callback).
class RunningProgram {
public:
    explicit RunningProgram(HANDLE process) : process_(process) {}
    ~RunningProgram()
    {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.get(), kPipedAbortCode);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    HANDLE get() const { return process_.get(); }

private:
    FileHandle process_;
};

} // namespace

std::string BuildPipedCommandLine(const std::string& program, const std::string& params)
{
    std::string cmd = program;
    if (program.find(' ') != std::string::npos && program.find('"') == std::string::npos)
        cmd = QuoteText(program);
    if (!params.empty())
        cmd.append(" ").append(params);
    return cmd;
}

bool ReadPipeChunk(HANDLE pipe, std::string& text, bool& abort, const PipeCallback& callback)
{
    DWORD waiting = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0)
        return false;
    std::vector<char> buffer(kPipeReadSize + 1);
    DWORD got = 0;
    if (!ReadFile(pipe, buffer.data(), static_cast<DWORD>(kPipeReadSize), &got, nullptr))
        return false;
    buffer[got] = '\0';
    OemToCharA(buffer.data(), buffer.data());
    const std::string piece(buffer.data());  // up to the first zero byte
    text += piece;
    if (callback)
        callback(piece, abort);
    return waiting > got;
}

bool RunPiped(const std::string& program, const std::string& params, uint16_t showCmd, DWORD& exitCode,
              std::string& stdOut, std::string& errOut, DWORD waitMs, const PipeCallback& callback,
              DWORD timeLimitMs)
{
    stdOut.clear();
    errOut.clear();
    const std::string cmd = BuildPipedCommandLine(program, params);
    bool abort = false;
    Pipe input, output, error;
    if (!CreateChildPipe(input, true) || !CreateChildPipe(output, false) || !CreateChildPipe(error, false))
        return false;

    STARTUPINFOA start{};
    start.cb = sizeof start;  // 68 bytes
    start.dwFlags = kStartFlags;
    start.wShowWindow = showCmd;
    start.hStdInput = input.read.get();
    start.hStdOutput = output.write.get();
    start.hStdError = error.write.get();
    PROCESS_INFORMATION info{};
    std::string cmdBuffer = cmd;
    if (!CreateProcessA(nullptr, cmdBuffer.data(), nullptr, nullptr, TRUE, IDLE_PRIORITY_CLASS, nullptr,
                        nullptr, &start, &info)) {
        const DWORD err = GetLastError();
        exitCode = kPipedStartFailedCode;
        errOut = cmd.size() > kMaxCommandLine
                     ? "Command line is too long"
                     : Concat({std::string_view(cmd).substr(0, kReportedCommandLength), " --- ", GetLastErrorText(err)});
        if (callback)
            callback(Concat({errOut, "\r\n"}), abort);
        return false;
    }
    RunningProgram process(info.hProcess);
    CloseHandle(info.hThread);
    // Only the child holds its ends now: closing the input's write end gives the child the end of its
    // input at once.
    input.read.reset();
    input.write.reset();
    output.write.reset();
    error.write.reset();

    const int64_t started = PerfMilliseconds();
    DWORD step = callback ? 1 : 100;
    bool terminated = false;
    for (;;) {
        if (!stdOut.empty() && step > 10)
            step -= 10;
        // The end is the process's own: an exit code of STILL_ACTIVE (259) is a real exit code too. The
        // thread's messages are dispatched meanwhile, so that a stop is seen while the program runs.
        const DWORD wait = PumpedWait(process.get(), step);
        const bool ended = wait == WAIT_OBJECT_0 || wait == WAIT_FAILED;
        const bool moreOut = ReadPipeChunk(output.read.get(), stdOut, abort, callback);
        const bool moreErr = ReadPipeChunk(error.read.get(), errOut, abort, callback);
        const bool overTime = timeLimitMs > 0 && PerfMilliseconds() - started >= timeLimitMs;
        if (!terminated && !ended && (abort || overTime || IsModalStopped())) {
            TerminateProcess(process.get(), kPipedAbortCode);
            terminated = true;
        }
        if (ended && !moreOut && !moreErr)
            break;
    }
    DWORD code = 0;
    exitCode = GetExitCodeProcess(process.get(), &code) ? code : kPipedAbortCode;
    WaitYielding(0, waitMs);
    // What a program still holding the pipes (a grandchild) writes later is not waited for.
    while (ReadPipeChunk(output.read.get(), stdOut, abort, callback)) {
    }
    while (ReadPipeChunk(error.read.get(), errOut, abort, callback)) {
    }
    return exitCode == 0 && !terminated;
}
