// Process: window lists and process snapshots (see Process.h).
#include "Process.h"

#include <tlhelp32.h>

#include "Handles.h"
#include "KSUB.h"
#include "Utils_diag.h"
#include "Utils_numbers.h"
#include "Utils_text.h"
#include "Utils_window.h"

namespace {

// Toolhelp is bound at run time: NT 4 has none.
using CreateSnapshotFn = HANDLE(WINAPI*)(DWORD, DWORD);
using ProcessWalkFn = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32*);

struct ToolhelpProcs {
    CreateSnapshotFn createSnapshot = nullptr;
    ProcessWalkFn first = nullptr;
    ProcessWalkFn next = nullptr;
};

const ToolhelpProcs* BoundToolhelp()
{
    static const uint8_t kUndecided = 255;
    static uint8_t g_state = kUndecided;
    static ToolhelpProcs g_procs;
    if (g_state == kUndecided) {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        if (kernel) {
            g_procs.createSnapshot =
                reinterpret_cast<CreateSnapshotFn>(GetProcAddress(kernel, "CreateToolhelp32Snapshot"));
            g_procs.first = reinterpret_cast<ProcessWalkFn>(GetProcAddress(kernel, "Process32First"));
            g_procs.next = reinterpret_cast<ProcessWalkFn>(GetProcAddress(kernel, "Process32Next"));
        }
        g_state = g_procs.createSnapshot && g_procs.first && g_procs.next ? 1 : 0;
    }
    return g_state == 1 ? &g_procs : nullptr;
}

std::string EntryExeFile(const PROCESSENTRY32& entry)
{
    const size_t max = sizeof entry.szExeFile;
    size_t n = 0;
    while (n < max && entry.szExeFile[n] != '\0')
        ++n;
    return std::string(entry.szExeFile, n);
}

// The executable name of the window's process, looked up once per process and enumeration.
std::string CachedExeName(WindowInfoList& list, HWND wnd, DWORD pid)
{
    for (const auto& [knownPid, name] : list.exeNameOfPid)
        if (knownPid == pid)
            return name;
    list.exeNameOfPid.emplace_back(pid, GetWindowExeName(wnd));
    return list.exeNameOfPid.back().second;
}

// Whether the names list holds exe (letter case and blanks ignored); an empty name is found as an
// empty item, so that windows of unknown processes are listed once.
bool HasExeName(const std::string& names, const std::string& exe)
{
    if (TrimText(exe).empty())
        return names.find("||") != std::string::npos;
    return SUB::Contains(names, exe, true, true);
}

// Appends item and the "|" that ends it; a "|" of the item (a caption or a class may hold one) becomes
// "!", so that the item stays one and the lists stay in step.
void AddListItem(std::string& list, std::string_view item)
{
    for (const char c : item)
        list += c == '|' ? '!' : c;
    list += '|';
}

} // namespace

std::vector<ProcessSnapshotEntry> TakeProcessSnapshot()
{
    std::vector<ProcessSnapshotEntry> entries;
    const ToolhelpProcs* procs = BoundToolhelp();
    if (!procs)
        return entries;
    FileHandle snapshot(procs->createSnapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return entries;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;  // 296 bytes
    for (BOOL ok = procs->first(snapshot.get(), &entry); ok; ok = procs->next(snapshot.get(), &entry))
        entries.push_back({entry.th32ProcessID, EntryExeFile(entry)});
    return entries;
}

std::string GetWindowExeName(HWND wnd)
{
    DWORD pid = 0;
    if (!wnd || !GetWindowThreadProcessId(wnd, &pid))
        return std::string();
    for (const ProcessSnapshotEntry& entry : TakeProcessSnapshot())
        if (entry.pid == pid)
            return entry.exeFile;
    return std::string();
}

void ClearWindowInfoList(WindowInfoList& list)
{
    list = WindowInfoList();
}

void EnumProcessWindows(bool allWindows, const std::string& exeName, uint32_t processId, WindowInfoList& list)
{
    ClearWindowInfoList(list);
    list.allWindows = allWindows;
    list.exeName = exeName;
    list.processId = processId;
    EnumWindows(EnumWindowInfoProc, reinterpret_cast<LPARAM>(&list));
    list.exeNameOfPid.clear();
}

BOOL CALLBACK EnumWindowInfoProc(HWND wnd, LPARAM record)
{
    return static_cast<BOOL>(CatchInCallback("EnumWindowInfoProc", FALSE, [&]() -> LRESULT {
        WindowInfoList& list = *reinterpret_cast<WindowInfoList*>(record);
        DWORD pid = 0;
        const DWORD threadId = GetWindowThreadProcessId(wnd, &pid);
        const std::string exe = CachedExeName(list, wnd, pid);
        bool listed = false;
        if (list.allWindows || !HasExeName(list.ExeNames, exe)) {
            AddListItem(list.Pids, DecimalText(pid));
            AddListItem(list.ExeNames, exe);
            AddListItem(list.Classes, GetWindowClassName(wnd));
            AddListItem(list.Handles, DecimalText(reinterpret_cast<uintptr_t>(wnd)));
            AddListItem(list.ThreadIds, DecimalText(threadId));
            AddListItem(list.Captions, GetWindowCaption(wnd));
            list.Visible += IsWindowVisible(wnd) ? "1|" : "0|";
            listed = true;
        }
        if (!list.allWindows && (exe == list.exeName || (listed && pid == list.processId)))
            return FALSE;  // the matching window is listed before the enumeration stops
        return TRUE;
    }));
}

std::string GetWindowProcessList(bool withPids, bool withHandles)
{
    WindowInfoList list;
    EnumProcessWindows(false, "*", static_cast<uint32_t>(-1), list);
    if (withPids)
        return SUB::JoinPairs(list.ExeNames, list.Pids, true);
    if (withHandles)
        return SUB::JoinPairs(list.ExeNames, list.Handles, true);
    return SUB::TrimEmpty(list.ExeNames, true, false);
}
