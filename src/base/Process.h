// Process: lists the top-level windows of the desktop with the executable, class, handle, thread,
// caption and visibility of each, as parallel delimited lists (a "|" within a caption or a class name
// is listed as "!", so that the lists stay in step); one entry per executable name gives a list of the
// programs that own windows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The record one window enumeration fills. The seven lists start as "|" and grow by item + "|", so
// entry i of every list belongs to the same window.
struct WindowInfoList {
    bool allWindows = false;  // list every window and never stop early; else one window per name
    std::string exeName;      // stop at the first window whose executable name equals it (case-sensitive)
    uint32_t processId = 0;   // stop at the first listed window of this process
    std::string Pids = "|";
    std::string ExeNames = "|";
    std::string Classes = "|";
    std::string Handles = "|";
    std::string ThreadIds = "|";
    std::string Captions = "|";
    std::string Visible = "|";
    // The executable name of each process met during the enumeration: its windows share one lookup.
    std::vector<std::pair<DWORD, std::string>> exeNameOfPid;
};

// The file name of the executable of the process that owns the window (from a Toolhelp process
// snapshot); empty when the process is not in the snapshot.
std::string GetWindowExeName(HWND wnd);
void ClearWindowInfoList(WindowInfoList& list);
void EnumProcessWindows(bool allWindows, const std::string& exeName, uint32_t processId, WindowInfoList& list);
// The enumeration callback; record is the WindowInfoList.
BOOL CALLBACK EnumWindowInfoProc(HWND wnd, LPARAM record);
// One entry per executable name among the owners of top-level windows: name=pid items with withPids,
// else name=handle items with withHandles, else the names.
std::string GetWindowProcessList(bool withPids, bool withHandles);

// One process of a Toolhelp snapshot: its id and its executable text (the file name on NT, the full
// path on Windows 9x, at most 260 characters).
struct ProcessSnapshotEntry {
    DWORD pid = 0;
    std::string exeFile;
};
// Every process of one snapshot in the system's order; empty when Toolhelp is missing or fails.
std::vector<ProcessSnapshotEntry> TakeProcessSnapshot();
