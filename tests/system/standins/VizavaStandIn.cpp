// Stand-in for the packaged setup program that the stub starts (built as Vizava.exe; tests only).
//
// It appends what it was given to the record file that the environment variable VIZAVA_RECORD names
// (the stub hands its environment on): its process and thread id, command line and its arguments,
// working folder, own path,
// show command, TEMP folder, the files beside it, the "/TH_ID=" token and whether the stub's atom of
// that token exists. Then it behaves as its options say. Options come from the settings file
// "Vizava.settings" beside it (lines "key=value"; "#" starts a comment) and from switches "/VZ_key=value"
// on its command line, which win over the file:
//   exit=N        exit code (default 0; 259 and 3010 too)
//   atom=keep     leave the atom (default: delete it, as a successful setup program does)
//   dialog_ms=N   leave a hidden top-level window of class ".SDialog_Class_Name." + token open for N ms,
//                 held by a helper run of this program that outlives this one
//   run_ms=N      stay N ms before ending
//   crash=1       end by an access violation (after recording)
//   copy=NAME     copy the file NAME beside it to copy_to=PATH (a relative PATH is taken in the record
//                 file's folder)
//   marker=TEXT   written into the record as "marker=TEXT"
//   plant=NAME    leave beside it, made with the wide-character calls, a folder NAME with a file
//                 "keep.txt" in it and a file NAME + ".txt", in which every "." and "\" is the fullwidth
//                 full stop (U+FF0E) and reverse solidus (U+FF3C): the ANSI search gives NAME back
// The record is line based: a block "[vizava]" of key=value lines at the start, then "[end]" with pid,
// the files beside it at its end and "exit=N" or "crash=1" (tests/support/StandInRecord.h reads it).
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "StandInCommon.h"

using namespace standin;

namespace {

constexpr char kAtomPrefix[] = "IdsxCliqypHvwbZpvvkYuRhiiqz";
constexpr char kDialogClassPrefix[] = ".SDialog_Class_Name.";
constexpr char kSettingsFile[] = "Vizava.settings";
constexpr char kRecordVariable[] = "VIZAVA_RECORD";
// The helper run that holds the dialog window: class, time and the event it sets once the window stands.
constexpr char kHoldClass[] = "VZ_HOLD";
constexpr char kHoldMs[] = "VZ_HOLD_MS";
constexpr char kHoldEvent[] = "VZ_HOLD_EVENT";
constexpr DWORD kHoldReadyMs = 10000;

using Options = std::map<std::string, std::string>;

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string ReadWholeFile(const std::string& path)
{
    std::string data;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return data;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0)
        data.append(buf, got);
    CloseHandle(f);
    return data;
}

// The settings file's options, then the command line's "/VZ_key=value" (or "/VZ_key", meaning 1).
Options ReadOptions(const std::string& folder, const std::vector<std::string>& args)
{
    Options options;
    const std::string text = ReadWholeFile(folder + "\\" + kSettingsFile);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(at, end - at));
        const size_t eq = line.find('=');
        if (!line.empty() && line[0] != '#' && eq != std::string::npos)
            options[Lower(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
        at = end + 1;
    }
    for (size_t i = 1; i < args.size(); ++i) {
        if (!StartsWithNoCase(args[i], "/VZ_"))
            continue;
        const std::string body = args[i].substr(4);
        const size_t eq = body.find('=');
        if (eq == std::string::npos)
            options[Lower(body)] = "1";
        else
            options[Lower(body.substr(0, eq))] = body.substr(eq + 1);
    }
    return options;
}

std::string Option(const Options& options, const std::string& key, const std::string& fallback = "")
{
    const auto it = options.find(key);
    return it == options.end() ? fallback : it->second;
}

long OptionNumber(const Options& options, const std::string& key, long fallback)
{
    const std::string text = Option(options, key);
    if (text.empty())
        return fallback;
    char* end = nullptr;
    const unsigned long value = strtoul(text.c_str(), &end, 0);
    return *end == '\0' ? static_cast<long>(value) : fallback;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::string name = fd.cFileName;
        if (name != "." && name != "..")
            names.push_back((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? name + "\\" : name);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

bool IsAbsolute(const std::string& path)
{
    return (path.size() > 1 && path[1] == ':') || path.rfind("\\\\", 0) == 0;
}

// ---- The helper run: one hidden window of the dialog class, for a while ----

LRESULT CALLBACK HoldWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_TIMER:
        DestroyWindow(wnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(wnd, msg, wParam, lParam);
    }
}

int HoldDialogWindow(const std::string& className, DWORD ms, const std::string& eventName)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = HoldWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = className.c_str();
    RegisterClassA(&wc);
    HWND wnd = CreateWindowExA(0, className.c_str(), "Vizava stand-in dialog", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                               nullptr, nullptr, wc.hInstance, nullptr);
    if (HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName.c_str())) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    if (!wnd)
        return 1;
    SetTimer(wnd, 1, ms, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

// Starts the helper run and waits until its window stands; gives its process id (0 when it failed).
DWORD StartDialogHelper(const std::string& className, long ms)
{
    const std::string eventName = "VizavaHold_" + std::to_string(GetCurrentProcessId());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
    const std::string self = OwnPath();
    std::string cmd = "\"" + self + "\" /" + kHoldClass + "=" + className + " /" + kHoldMs + "=" +
                      std::to_string(ms) + " /" + kHoldEvent + "=" + eventName;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    DWORD pid = 0;
    if (CreateProcessA(self.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        pid = pi.dwProcessId;
        HANDLE waits[] = {ready, pi.hProcess};
        WaitForMultipleObjects(2, waits, FALSE, kHoldReadyMs);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(ready);
    return pid;
}

// NAME with its "." and "\" as their fullwidth forms, which the ANSI code page's best fit gives back as
// the plain ones.
std::wstring FullwidthName(const std::string& name)
{
    std::wstring wide;
    for (const char c : name)
        wide += c == '.' ? L'\xFF0E' : c == '\\' ? L'\xFF3C' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

bool WriteWide(const std::wstring& path, const char* text)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(f, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    CloseHandle(f);
    return ok != FALSE;
}

// The planted folder (with its file) and file beside the program; true when all three were made.
bool Plant(const std::string& folder, const std::string& name)
{
    const std::wstring at = std::wstring(folder.begin(), folder.end()) + L"\\" + FullwidthName(name);
    return CreateDirectoryW(at.c_str(), nullptr) && WriteWide(at + L"\\keep.txt", "planted") &&
           WriteWide(at + FullwidthName(".txt"), "planted");
}

// A pointer the compiler cannot see through: writing to it is a real access violation.
int* volatile g_nowhere = nullptr;

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const std::string commandLine = GetCommandLineA();
    const std::vector<std::string> args = SplitArgs(commandLine);
    const std::string holdClass = SwitchValue(args, kHoldClass);
    if (!holdClass.empty())
        return HoldDialogWindow(holdClass, strtoul(SwitchValue(args, kHoldMs, "0").c_str(), nullptr, 10),
                                SwitchValue(args, kHoldEvent));

    const std::string self = OwnPath();
    const std::string folder = FolderOf(self);
    const Options options = ReadOptions(folder, args);
    const std::string recordPath = EnvValue(kRecordVariable);
    const std::string token = SwitchValue(args, "TH_ID");
    const std::string pid = std::to_string(GetCurrentProcessId());

    std::string block = "[vizava]\r\n";
    AddLine(block, "pid", pid);
    AddLine(block, "tid", std::to_string(GetCurrentThreadId()));
    AddLine(block, "cmdline", commandLine);
    for (size_t i = 1; i < args.size(); ++i)
        AddLine(block, "arg", args[i]);
    AddLine(block, "cwd", CurrentFolder());
    AddLine(block, "exe", self);
    AddLine(block, "show", StartShowCommand());
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    AddLine(block, "temp", temp);
    for (const std::string& name : FilesIn(folder))
        AddLine(block, "file", name);
    AddLine(block, "th_id", token);

    if (token.empty()) {
        AddLine(block, "atom", "none");
    } else {
        const ATOM atom = GlobalFindAtomA((kAtomPrefix + token).c_str());
        AddLine(block, "atom", atom ? "found" : "missing");
        if (atom && Option(options, "atom") != "keep") {
            GlobalDeleteAtom(atom);
            AddLine(block, "atom_action", "deleted");
        } else if (atom) {
            AddLine(block, "atom_action", "kept");
        }
    }

    const std::string marker = Option(options, "marker");
    if (!marker.empty())
        AddLine(block, "marker", marker);

    const std::string copyName = Option(options, "copy");
    if (!copyName.empty()) {
        std::string target = Option(options, "copy_to");
        if (!target.empty() && !IsAbsolute(target))
            target = (recordPath.empty() ? CurrentFolder() : FolderOf(recordPath)) + "\\" + target;
        const bool copied = !target.empty() && CopyFileA((folder + "\\" + copyName).c_str(), target.c_str(), FALSE);
        AddLine(block, "copy_from", folder + "\\" + copyName);
        AddLine(block, "copy_to", target);
        AddLine(block, "copy_ok", copied ? "1" : "0");
    }

    const std::string plant = Option(options, "plant");
    if (!plant.empty())
        AddLine(block, "plant_ok", Plant(folder, plant) ? "1" : "0");

    const long dialogMs = OptionNumber(options, "dialog_ms", 0);
    if (dialogMs > 0 && !token.empty())
        AddLine(block, "dialog_pid", std::to_string(StartDialogHelper(kDialogClassPrefix + token, dialogMs)));
    AppendRecord(recordPath, block);

    const long runMs = OptionNumber(options, "run_ms", 0);
    if (runMs > 0)
        Sleep(static_cast<DWORD>(runMs));

    std::string end = "[end]\r\n";
    AddLine(end, "pid", pid);
    for (const std::string& name : FilesIn(folder))
        AddLine(end, "file", name);
    if (Option(options, "crash") == "1") {
        AddLine(end, "crash", "1");
        AppendRecord(recordPath, end);
        *g_nowhere = 1;
    }
    const long code = OptionNumber(options, "exit", 0);
    AddLine(end, "exit", std::to_string(static_cast<unsigned long>(code)));
    AppendRecord(recordPath, end);
    ExitProcess(static_cast<UINT>(code));
}
