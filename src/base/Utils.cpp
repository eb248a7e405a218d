// Utils: the general routines every module uses (see Utils.h for the conventions).
#include "Utils.h"

#include <algorithm>
#include <cstring>

#include "Handles.h"
#include "KWriteln.h"

// ---- Text search, cut and replace --------------------------------------------------------------

namespace {

bool IsTrimmed(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

bool SameChars(const char* a, const char* b, size_t n, bool ignoreCase)
{
    if (!ignoreCase)
        return std::memcmp(a, b, n) == 0;
    for (size_t i = 0; i < n; ++i)
        if (UpperChar(a[i]) != UpperChar(b[i]))
            return false;
    return true;
}

// 0-based index of the first occurrence of sub in text at or after from, or npos.
size_t FindFrom(const std::string& sub, const std::string& text, size_t from, bool ignoreCase)
{
    if (sub.empty() || from >= text.size() || sub.size() > text.size() - from)
        return std::string::npos;
    if (!ignoreCase)
        return text.find(sub, from);
    const char first = UpperChar(sub[0]);
    const size_t last = text.size() - sub.size();
    for (size_t p = from; p <= last; ++p)
        if (UpperChar(text[p]) == first && SameChars(text.data() + p, sub.data(), sub.size(), true))
            return p;
    return std::string::npos;
}

std::string ReplaceAllImpl(const std::string& text, const std::string& find,
                           const std::string& replacement, bool ignoreCase)
{
    if (text.empty() || find.empty())
        return text;
    size_t hit = FindFrom(find, text, 0, ignoreCase);
    if (hit == std::string::npos)
        return text;
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    while (hit != std::string::npos) {
        result.append(text, from, hit - from);
        result += replacement;
        from = hit + find.size();
        hit = FindFrom(find, text, from, ignoreCase);
    }
    result.append(text, from, std::string::npos);
    return result;
}

} // namespace

int64_t Min64(int64_t a, int64_t b)
{
    return a < b ? a : b;
}

int64_t Max64(int64_t a, int64_t b)
{
    return a > b ? a : b;
}

char UpperChar(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char LowerChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string UpperText(const std::string& text)
{
    std::string result(text);
    for (char& c : result)
        c = UpperChar(c);
    return result;
}

std::string TrimText(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsTrimmed(text[first]))
        ++first;
    while (last > first && IsTrimmed(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

int64_t TextToInt64Def(const std::string& text, int64_t def)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= n)
        return def;

    // The magnitude is gathered unsigned; decimal values must fit the signed range (one more for a
    // negative sign), hexadecimal ones may use all 64 bits (FFFFFFFFFFFFFFFF is -1).
    uint64_t value = 0;
    for (; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return def;
        const unsigned base = hex ? 16 : 10;
        if (value > (UINT64_MAX - digit) / base)
            return def;
        value = value * base + digit;
    }
    if (hex)
        return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
    if (negative) {
        if (value > static_cast<uint64_t>(INT64_MAX) + 1)
            return def;
        return static_cast<int64_t>(0 - value);
    }
    if (value > static_cast<uint64_t>(INT64_MAX))
        return def;
    return static_cast<int64_t>(value);
}

int PosFrom(const std::string& sub, const std::string& text, int start, bool ignoreCase)
{
    if (sub.empty() || text.empty() || start < 1)
        return 0;
    const size_t hit = FindFrom(sub, text, static_cast<size_t>(start - 1), ignoreCase);
    return hit == std::string::npos ? 0 : static_cast<int>(hit + 1);
}

int PosNoCase(const std::string& sub, const std::string& text)
{
    return PosFrom(sub, text, 1, true);
}

int PosFromNoCase(const std::string& sub, const std::string& text, int start)
{
    return PosFrom(sub, text, start, true);
}

int PosLast(const std::string& sub, const std::string& text)
{
    if (sub.empty() || sub.size() > text.size())
        return 0;
    const size_t hit = text.rfind(sub);
    return hit == std::string::npos ? 0 : static_cast<int>(hit + 1);
}

int PosFromEndNoCase(const std::string& sub, const std::string& text)
{
    // Position of the reversed sub in the reversed text, not converted back: 1 means "ends with".
    return PosNoCase(ReverseText(sub), ReverseText(text));
}

bool StartsWithText(const std::string& prefix, const std::string& text, bool ignoreCase)
{
    if (prefix.empty() || prefix.size() > text.size())
        return false;
    return SameChars(text.data(), prefix.data(), prefix.size(), ignoreCase);
}

bool EndsWithText(const std::string& suffix, const std::string& text, bool ignoreCase)
{
    if (suffix.size() > text.size())
        return false;  // the whole, shorter text is compared with the longer suffix
    return SameChars(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size(),
                     ignoreCase);
}

bool SameTrimmedText(const std::string& a, const std::string& b)
{
    return UpperText(TrimText(a)) == UpperText(TrimText(b));
}

std::string ReverseText(const std::string& text)
{
    return std::string(text.rbegin(), text.rend());
}

std::string CopyBefore(const std::string& text, const std::string& delimiter, const std::string& def,
                       bool trim)
{
    const size_t hit = FindFrom(delimiter, text, 0, false);
    std::string result = hit == std::string::npos ? def : text.substr(0, hit);
    return trim ? TrimText(result) : result;
}

std::string CopyAfter(const std::string& text, const std::string& delimiter, const std::string& def,
                      bool trim, bool ignoreCase)
{
    const size_t hit = FindFrom(delimiter, text, 0, ignoreCase);
    std::string result = hit == std::string::npos ? def : text.substr(hit + delimiter.size());
    return trim ? TrimText(result) : result;
}

std::string TrimChar(const std::string& text, char ch, bool always, bool once)
{
    if (text.size() == 1 && text[0] == ch)
        return std::string();
    if (text.size() < 2 || !(always || (text.front() == ch && text.back() == ch)))
        return text;
    size_t first = 0;
    size_t last = text.size();
    while (first < last && text[first] == ch) {
        ++first;
        if (once)
            break;
    }
    while (last > first && text[last - 1] == ch) {
        --last;
        if (once)
            break;
    }
    return text.substr(first, last - first);
}

std::string KeepChars(const std::string& text, const CharSet& allowed, const CharSet& excluded)
{
    std::string result;
    result.reserve(text.size());
    const bool all = allowed.none();
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((all || allowed.test(u)) && !excluded.test(u))
            result += c;
    }
    return result;
}

std::string QuoteWith(const std::string& text, char ch, bool stripFirst)
{
    const std::string inner = stripFirst ? TrimChar(text, ch, true, false) : text;
    return ch + inner + ch;
}

std::string UnquoteText(const std::string& text, bool always)
{
    return TrimChar(TrimText(text), '"', always, false);
}

std::string QuoteText(const std::string& text)
{
    return '"' + UnquoteText(text, true) + '"';
}

std::string ExtractBaseName(const std::string& path, bool allExtensions)
{
    const size_t sep = path.find_last_of("\\:");
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    do {
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos)
            break;
        name.erase(dot);
    } while (allExtensions);
    return name;
}

std::string ReplaceChar(const std::string& text, char oldChar, char newChar)
{
    if (oldChar == newChar)
        return text;
    std::string result(text);
    std::replace(result.begin(), result.end(), oldChar, newChar);
    return result;
}

std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replacement)
{
    return ReplaceAllImpl(text, find, replacement, false);
}

std::string ReplaceAllNoCase(const std::string& text, const std::string& find,
                             const std::string& replacement)
{
    return ReplaceAllImpl(text, find, replacement, true);
}

std::string ReplaceRepeatedly(const std::string& text, const std::string& find,
                              const std::string& replacement)
{
    if (find.empty() || text.find(find) == std::string::npos ||
        replacement.find(find) != std::string::npos)
        return text;

    // Replacing the first occurrence again and again, searching from the start each time, gives the
    // same text as one pass that keeps an output free of occurrences: only a suffix of the output can
    // become an occurrence, and a replacement is fed back in front of the rest of the input so that
    // occurrences it forms with earlier text are found too.
    std::string out;
    out.reserve(text.size());
    std::string pending;  // replacement characters still to be fed, in reverse order
    size_t next = 0;
    size_t replacements = 0;
    const size_t maxReplacements = 64u * 1024 * 1024;  // a rule that grows without end stops here
    for (;;) {
        char c;
        if (!pending.empty()) {
            c = pending.back();
            pending.pop_back();
        } else if (next < text.size()) {
            c = text[next++];
        } else {
            break;
        }
        out += c;
        if (out.size() >= find.size() &&
            std::memcmp(out.data() + out.size() - find.size(), find.data(), find.size()) == 0) {
            if (++replacements > maxReplacements)
                return text;
            out.resize(out.size() - find.size());
            pending.append(replacement.rbegin(), replacement.rend());
        }
    }
    return out;
}

// ---- Diagnostics: exception lines, pumped waits, millisecond clock ---------------------------------

std::string FormatExceptionLine(const std::string& errMsg, const std::string& method,
                                const std::string& remark)
{
    std::string line = " --- ";
    const std::pair<const char*, const std::string*> fields[] = {
        {"Method = ", &method}, {"Remark = ", &remark}, {"ErrMsg = ", &errMsg}};
    for (const auto& [label, content] : fields)
        if (!content->empty())
            line += " [ " + std::string(label) + *content + " ] ";
    return line;
}

void LogException(const std::string& errMsg, const std::string& method, const std::string& remark)
{
    WritelnText(FormatExceptionLine(errMsg, method, remark));
}

void LogException(const std::exception& e, const std::string& method, const std::string& remark)
{
    LogException(std::string(e.what()), method, remark);
}

void YieldX(unsigned ms)
{
    MSG msg;
    for (;;) {
        try {
            if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } catch (const std::exception& e) {
            LogException(e, "YieldX", "");
        }
    }
    Sleep(ms);
}

unsigned DefaultYieldStep(int64_t totalMs)
{
    const int64_t step = totalMs / 10;
    return static_cast<unsigned>(step < 1 ? 1 : step > 25 ? 25 : step);
}

void WaitYielding(unsigned stepMs, int64_t totalMs)
{
    if (stepMs == 0)
        stepMs = DefaultYieldStep(totalMs);
    const int64_t deadline = PerfMilliseconds() + totalMs;
    do
        YieldX(stepMs);
    while (PerfMilliseconds() < deadline);
}

int64_t PerfMilliseconds()
{
    static double factor = 0;  // milliseconds per count; 0 until computed
    static bool useTicks = false;
    if (factor == 0 && !useTicks) {
        LARGE_INTEGER freq;
        if (QueryPerformanceFrequency(&freq) && freq.QuadPart > 0)
            factor = 1000.0 / static_cast<double>(freq.QuadPart);
        else
            useTicks = true;
    }
    if (useTicks) {
        // The 32-bit tick count wraps after 49 days; carry the wraps into the high part.
        static DWORD last = 0;
        static int64_t high = 0;
        const DWORD now = GetTickCount();
        if (now < last)
            high += int64_t(1) << 32;
        last = now;
        return high + now;
    }
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<int64_t>(static_cast<double>(count.QuadPart) * factor);
}

// ---- Operating system, program paths and command line ----------------------------------------------

bool IsLeadByte(char c)
{
    return IsDBCSLeadByte(static_cast<BYTE>(c)) != FALSE;
}

std::string SetTrailingBackslash(const std::string& path, bool include)
{
    std::string result = path;
    if (result.size() > 2 && result.back() == '\\' && !IsLeadByte(result[result.size() - 2]))
        result.pop_back();
    if (include)
        result += '\\';
    return result;
}

std::string RemoveTrailingBackslash(const std::string& path)
{
    if (path == "\\")
        return std::string();
    std::string result = path;
    if (result.size() > 1 && result.back() == '\\' && !IsLeadByte(result[result.size() - 2]))
        result.pop_back();
    return result;
}

std::string NormalizePath(const std::string& path, bool noTrailingBackslash)
{
    std::string result = path;
    if (path.size() >= 3) {
        const char first = path.front();
        const char last = path.back();
        std::string rest = path.substr(1);
        // 1-based i over rest, from its length minus 2 down to 2; deleting at i leaves lower ones.
        for (int i = static_cast<int>(rest.size()) - 2; i >= 2; --i) {
            const size_t at = static_cast<size_t>(i - 1);
            if (at + 1 >= rest.size() || rest[at] != '\\' || rest[at + 1] != '\\')
                continue;
            const char before = rest[at - 1];
            if (IsLeadByte(before) || (first == last && before == first))
                continue;
            rest.erase(at, 1);
        }
        if (rest.size() >= 2 && rest[0] == '\\' && rest[1] == '\\')
            rest.erase(0, 1);
        result = first + rest;
    }
    return noTrailingBackslash ? RemoveTrailingBackslash(result) : result;
}

std::string GetExeName(bool baseOnly)
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) {
            path.clear();
            break;
        }
        path.resize(path.size() * 2);
    }
    return baseOnly ? ExtractBaseName(path, false) : path;
}

std::string GetExeDir(bool withBackslash)
{
    const std::string path = GetExeName(false);
    const size_t sep = path.find_last_of("\\:");
    return SetTrailingBackslash(sep == std::string::npos ? std::string() : path.substr(0, sep + 1),
                                withBackslash);
}

namespace {

std::string FolderFrom(UINT (WINAPI* query)(LPSTR, UINT), bool withBackslash)
{
    char buf[261] = {};
    const UINT n = query(buf, sizeof buf);
    return SetTrailingBackslash(n > 0 && n < sizeof buf ? std::string(buf) : std::string(), withBackslash);
}

UINT WINAPI TempPathQuery(LPSTR buf, UINT size)
{
    return GetTempPathA(size, buf);
}

} // namespace

std::string GetWindowsDir(bool withBackslash)
{
    return FolderFrom(GetWindowsDirectoryA, withBackslash);
}

std::string GetSystemDir(bool withBackslash)
{
    return FolderFrom(GetSystemDirectoryA, withBackslash);
}

std::string GetTempDir(bool withBackslash)
{
    return FolderFrom(TempPathQuery, withBackslash);
}

std::string SystemLibraryPath(const std::string& dllName)
{
    if (dllName.find_first_of("\\/:") != std::string::npos)
        return dllName;
    return GetSystemDir(true) + dllName;
}

void* LoadDllProc(const std::string& dllName, const std::string& procName, void*& module)
{
    HMODULE lib = LoadLibraryA(SystemLibraryPath(dllName).c_str());
    module = lib;
    if (reinterpret_cast<UINT_PTR>(lib) <= 32)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(lib, procName.c_str()));
}

void* GetDllProc(const std::string& dllName, const std::string& procName)
{
    void* module = nullptr;
    return LoadDllProc(dllName, procName, module);
}

// ---- Number, version and date texts -----------------------------------------------------------------

// ---- Registry, INI files, user and window information ------------------------------------------

namespace {

constexpr DWORD kRegValueBuffer = 10241;
constexpr DWORD kIniBuffer = 32769;
constexpr DWORD kIniReportAbove = 10240;
constexpr size_t kIniValueLimit = 32767;  // longer values are silently dropped by the system

// The text of a registry value of the given type from the bytes read.
std::string RegValueText(DWORD type, const char* data, DWORD size)
{
    if (type == REG_DWORD && size == 4) {
        uint32_t value;
        std::memcpy(&value, data, 4);
        return std::to_string(value);
    }
    if (type == REG_MULTI_SZ && size > 2) {
        std::string bytes(data, size);
        while (!bytes.empty() && bytes.back() == '\0')
            bytes.pop_back();
        return ReplaceAll(bytes, std::string(1, '\0'), "<0>");
    }
    const void* nul = std::memchr(data, 0, size);
    return std::string(data, nul ? static_cast<const char*>(nul) - data : size);
}

// The one lock of this module: it makes INI reads run one after the other.
class IniLock {
public:
    IniLock() { InitializeCriticalSection(&section_); }
    ~IniLock() { DeleteCriticalSection(&section_); }
    IniLock(const IniLock&) = delete;
    IniLock& operator=(const IniLock&) = delete;
    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

IniLock& TheIniLock()
{
    static IniLock lock;
    return lock;
}

// Created with the module, so that the first reader does not race another for it.
[[maybe_unused]] IniLock& g_iniLockAtStart = TheIniLock();

class IniLockHolder {
public:
    IniLockHolder() { TheIniLock().Enter(); }
    ~IniLockHolder() { TheIniLock().Leave(); }
    IniLockHolder(const IniLockHolder&) = delete;
    IniLockHolder& operator=(const IniLockHolder&) = delete;
};

bool HasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// A name that a system call puts into a buffer of 256 characters, trimmed; empty when it fails.
std::string NameFrom(BOOL(WINAPI* query)(LPSTR, LPDWORD))
{
    char buf[256];
    DWORD size = sizeof buf;
    if (!query(buf, &size))
        return std::string();
    buf[sizeof buf - 1] = '\0';
    return TrimText(buf);
}

} // namespace

HKEY RegRootFromName(const std::string& rootName)
{
    static const struct {
        const char* name;
        const char* shortName;
        HKEY key;
    } roots[] = {
        {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
        {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
        {"HKEY_USERS", "HKU", HKEY_USERS},
        {"HKEY_CURRENT_CONFIG", "HKCC", HKEY_CURRENT_CONFIG},
        {"HKEY_DYN_DATA", "HKDD", HKEY_DYN_DATA},
    };
    const std::string upper = UpperText(rootName);
    for (const auto& root : roots)
        if (upper == root.name || upper == root.shortName)
            return root.key;
    return HKEY_CURRENT_USER;
}

void SplitRegPath(const std::string& regPath, HKEY& root, std::string& subKey)
{
    const std::string path = TrimText(regPath);
    root = HKEY_CURRENT_USER;
    subKey = path;
    if (!StartsWithText("HK", path, true))
        return;
    const size_t sep = path.find('\\');
    if (sep == std::string::npos) {
        root = RegRootFromName(path);
        subKey.clear();
    } else {
        root = RegRootFromName(path.substr(0, sep));
        subKey = path.substr(sep + 1);
    }
}

std::string ReadRegString(const std::string& regPath, const std::string& valueName, const std::string& def,
                          bool use64)
{
    HKEY root;
    std::string subKey;
    SplitRegPath(regPath, root, subKey);
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, use64 ? KEY_READ | KEY_WOW64_64KEY : KEY_READ, &opened) !=
        ERROR_SUCCESS)
        return def;
    const RegKeyHandle key(opened);
    std::vector<char> buffer(kRegValueBuffer);
    DWORD type = 0;
    DWORD size = kRegValueBuffer;
    if (RegQueryValueExA(key.get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS)
        return def;
    return RegValueText(type, buffer.data(), std::min(size, kRegValueBuffer));
}

std::string ReadIniString(const std::string& fileName, const std::string& section, const std::string& key,
                          const std::string& def)
{
    const IniLockHolder hold;
    std::string result = def;
    if (section.empty() || key.empty())
        return result;
    try {
        // The system is given no default of its own, so that the caller's comes back unchanged.
        std::vector<char> buffer(kIniBuffer);
        const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(), kIniBuffer,
                                                 fileName.c_str());
        if (n > 0)
            result.assign(buffer.data(), std::min(n, kIniBuffer - 1));
        if (n > kIniReportAbove)
            WritelnText("ReadIniString SizeError=" + std::to_string(n));
    } catch (const std::exception&) {
        WritelnText("EXCEPTION --- Utils.ReadIniString()  " + GetLastErrorText());
    }
    return result;
}

int64_t ReadIniInt64(const std::string& fileName, const std::string& section, const std::string& key,
                     int64_t def)
{
    return TextToInt64Def(ReadIniString(fileName, section, key, std::to_string(def)), def);
}

bool WriteIniString(const std::string& fileName, const std::string& section, const std::string& key,
                    const std::string& value)
{
    if (fileName.empty() || section.empty() || key.empty() || value.size() >= kIniValueLimit)
        return false;
    // A line break would start a new key or section in the file.
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return false;
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), fileName.c_str()) != FALSE;
}

bool WriteIniInt64(const std::string& fileName, const std::string& section, const std::string& key,
                   int64_t value)
{
    return WriteIniString(fileName, section, key, std::to_string(value));
}

std::string GetLoggedUserName()
{
    return NameFrom(GetUserNameA);
}

std::string GetLocalComputerName()
{
    return NameFrom(GetComputerNameA);
}

std::string GetAccountDomain(const std::string& account)
{
    DWORD sidSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use;
    LookupAccountNameA(nullptr, account.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0)
        return std::string();
    std::vector<BYTE> sid(sidSize, 0);
    std::vector<char> domain(domainSize + 1, '\0');
    if (!LookupAccountNameA(nullptr, account.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use))
        return std::string();
    domain.back() = '\0';
    return std::string(domain.data());
}

std::string GetCurrentDomainName()
{
    return GetAccountDomain(GetLoggedUserName());
}

std::string GetWindowClassName(HWND wnd)
{
    if (!wnd)
        return std::string();
    char buf[1024];
    const int n = GetClassNameA(wnd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string GetWindowCaption(HWND wnd)
{
    if (!wnd)
        return std::string();
    std::string buf(102401, '\0');
    const int n = GetWindowTextA(wnd, &buf[0], static_cast<int>(buf.size()));
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
}

HWND GetTopOwnerWindow(HWND wnd)
{
    for (HWND owner = wnd ? GetWindow(wnd, GW_OWNER) : nullptr; owner; owner = GetWindow(wnd, GW_OWNER))
        wnd = owner;
    return wnd;
}

bool GetWorkArea(RECT& rect)
{
    return SystemParametersInfoA(SPI_GETWORKAREA, 0, &rect, 0) != FALSE;
}

void CenterInWorkArea(int width, int height, int& x, int& y)
{
    RECT area{};
    if (!GetWorkArea(area))
        area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    CenterInRect(area, width, height, x, y);
}

void CenterInRect(const RECT& area, int width, int height, int& x, int& y)
{
    x = area.left + (area.right - area.left - width) / 2;  // division rounds toward zero
    y = area.top + (area.bottom - area.top - height) / 2;
}

std::string GetLastErrorText(DWORD errorCode)
{
    try {
        char* message = nullptr;
        const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                           FORMAT_MESSAGE_IGNORE_INSERTS,
                                       nullptr, errorCode, 0, reinterpret_cast<char*>(&message), 0, nullptr);
        std::string text = n > 0 && message ? std::string(message, n) : std::string();
        if (message)
            LocalFree(message);
        while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
            text.pop_back();
        return text;
    } catch (const std::exception&) {
        return "Error Reading \"SysUtils.SysErrorMessage(GetLastError)\"";
    }
}

// ---- Message box front end and text escapes -------------------------------------------------

// ---- Package scrambling --------------------------------------------------------------------------
