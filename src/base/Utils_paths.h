// Utils, paths: the program's own and the system's folders, path texts with or without a trailing
// backslash, opening a file through the shell, and run-time binding of system libraries.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

bool IsLeadByte(char c);
std::string SetTrailingBackslash(const std::string& path, bool include);
std::string RemoveTrailingBackslash(const std::string& path);
std::string NormalizePath(const std::string& path, bool noTrailingBackslash);
// The file-name part of a path: what follows its last "\" or ":" (the whole path when it has neither).
std::string ExtractFileName(const std::string& path);
std::string ExtractBaseName(const std::string& path, bool allExtensions);
std::string GetExeName(bool baseOnly);
std::string GetExeDir(bool withBackslash);
std::string GetWindowsDir(bool withBackslash);
std::string GetSystemDir(bool withBackslash);
std::string GetTempDir(bool withBackslash);

// Run-time binding. A bare library name is loaded from the system folder, never from the program's
// folder or the search path, where a planted library of the same name could stand.
// LoadDllProc loads the library on every call and gives its handle to the caller, who may free it.
void* LoadDllProc(const char* dllName, const char* procName, void*& module);
// The address of a function of a library that stays loaded (LoadKeptLibrary); null when either is
// missing.
void* GetDllProc(std::string_view dllName, std::string_view procName);
std::string SystemLibraryPath(std::string_view dllName);
// Loads a library once per process and keeps it loaded to the end; later calls for the same name give
// the same handle without loading it again. Null when it cannot be loaded.
HMODULE LoadKeptLibrary(std::string_view dllName);
// Restricts the libraries that this process loads by a bare name (as system code does) to the system
// folder: SetDefaultDllDirectories where the system has it, else SetDllDirectoryA(""), which takes the
// current folder out of the search; nothing on a system with neither. Called first at start.
void RestrictLibrarySearch();

bool ShellOpenFile(const std::string& fileName, const std::string& parameters, int showCmd);
