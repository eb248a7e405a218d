// Utils, version resources: the file and product versions of program files (see Utils_version.h).
#include "Utils_version.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Utils_diag.h"
#include "Utils_numbers.h"
#include "Utils_paths.h"
#include "Utils_text.h"

namespace {

// VERSION.DLL is no library that Windows always takes from its system folder: bound at run time from
// there, so that a library of that name beside the program (a download folder) is never loaded.
using GetFileVersionInfoSizeAFn = DWORD(WINAPI*)(LPCSTR, LPDWORD);
using GetFileVersionInfoAFn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
using VerQueryValueAFn = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);

const char* const kVersionDll = "version.dll";

[[gnu::noinline]] void* VersionProc(const char* name)
{
    return GetDllProc(kVersionDll, name);
}

// VerQueryValueA, false when it cannot be bound.
bool QueryVersionValue(const std::vector<char>& buf, const char* sub, void** ptr, UINT* len)
{
    const auto query = reinterpret_cast<VerQueryValueAFn>(VersionProc("VerQueryValueA"));
    return query && query(buf.data(), sub, ptr, len);
}

// The pointer and length that VerQueryValueA gave, when they lie inside the version buffer.
bool InsideBuffer(const std::vector<char>& buf, const void* ptr, size_t len)
{
    const char* p = static_cast<const char*>(ptr);
    return p && p >= buf.data() && p <= buf.data() + buf.size() &&
           len <= static_cast<size_t>(buf.data() + buf.size() - p);
}

// The version information of a file (the program's own when fileName is empty) in a buffer of at least
// minSize bytes; empty when the file has none or it cannot be read.
std::vector<char> ReadVersionInfo(const std::string& fileName, DWORD minSize)
{
    const std::string file = fileName.empty() ? GetExeName(false) : fileName;
    const auto sizeOf = reinterpret_cast<GetFileVersionInfoSizeAFn>(VersionProc("GetFileVersionInfoSizeA"));
    const auto read = reinterpret_cast<GetFileVersionInfoAFn>(VersionProc("GetFileVersionInfoA"));
    DWORD ignored = 0;
    const DWORD size = sizeOf && read ? sizeOf(file.c_str(), &ignored) : 0;
    if (size == 0)
        return {};
    std::vector<char> buf(std::max(size, minSize));
    if (!read(file.c_str(), 0, static_cast<DWORD>(buf.size()), buf.data()))
        return {};
    return buf;
}

std::string ApplyVersionFormat(const std::string& text, int padWidth, int partCount)
{
    return padWidth > 1 || partCount < 4 ? NormalizeVersion(text, padWidth, partCount) : text;
}

} // namespace

std::string GetExeVersion(const std::string& fileName, int padWidth, int partCount)
{
    try {
        const std::vector<char> buf = ReadVersionInfo(fileName, 16384);
        if (buf.empty())
            return std::string();
        void* ptr = nullptr;
        UINT len = 0;
        // A failed read can still answer TRUE with length 0: the record is read only when it is there.
        if (!QueryVersionValue(buf, "\\", &ptr, &len) || len < sizeof(VS_FIXEDFILEINFO) ||
            !InsideBuffer(buf, ptr, sizeof(VS_FIXEDFILEINFO)))
            return std::string();
        VS_FIXEDFILEINFO fixed;
        std::memcpy(&fixed, ptr, sizeof fixed);
        const std::string text = std::to_string(HIWORD(fixed.dwFileVersionMS)) + "." +
                                 std::to_string(LOWORD(fixed.dwFileVersionMS)) + "." +
                                 std::to_string(HIWORD(fixed.dwFileVersionLS)) + "." +
                                 std::to_string(LOWORD(fixed.dwFileVersionLS));
        return ApplyVersionFormat(text, padWidth, partCount);
    } catch (const std::exception& e) {
        LogException(e, "Utils.GetExeVersion()", "");
        return std::string();
    }
}

std::string GetProductVersion(const std::string& fileName, int padWidth, int partCount)
{
    try {
        const std::vector<char> buf = ReadVersionInfo(fileName, 0);
        if (buf.empty())
            return std::string();
        void* ptr = nullptr;
        UINT len = 0;
        if (!QueryVersionValue(buf, "\\VarFileInfo\\Translation", &ptr, &len) || len < 4 ||
            !InsideBuffer(buf, ptr, 4))
            return std::string();
        DWORD translation;
        std::memcpy(&translation, ptr, sizeof translation);
        // \StringFileInfo\<language><code page>\ProductVersion, both as four lower-case hex digits.
        std::string sub = "\\StringFileInfo\\";
        const DWORD halves = MAKELONG(HIWORD(translation), LOWORD(translation));
        for (int shift = 28; shift >= 0; shift -= 4)
            sub += "0123456789abcdef"[halves >> shift & 0xF];
        sub += "\\ProductVersion";
        ptr = nullptr;
        len = 0;
        if (!QueryVersionValue(buf, sub.c_str(), &ptr, &len) || !ptr)
            return std::string();
        // The value ends at its NUL, at its stated length or at the end of the buffer, what comes first.
        const char* text = static_cast<const char*>(ptr);
        if (!InsideBuffer(buf, text, 0))
            return std::string();
        const size_t room = static_cast<size_t>(buf.data() + buf.size() - text);
        const size_t n = strnlen(text, std::min<size_t>(len, room));
        return ApplyVersionFormat(ReplaceChar(std::string(text, n), ',', '.'), padWidth, partCount);
    } catch (const std::exception& e) {
        LogException(e, "Utils.GetProductVersion()", "");
        return std::string();
    }
}

std::string GetKernel32ProductVersion()
{
    return GetProductVersion(GetSystemDir(true) + "kernel32.dll", 1, 4);
}
