// Utils, registry and INI files, user and machine names (see Utils_registry.h).
#include "Utils_registry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Handles.h"
#include "KDebug.h"
#include "Utils_diag.h"
#include "Utils_numbers.h"
#include "Utils_os.h"
#include "Utils_text.h"
#include "Win64.h"

namespace {

// A longer value makes RegQueryValueExA fail, and ReadRegString then gives def.
constexpr DWORD kRegValueBuffer = 10241;
constexpr DWORD kIniBuffer = 32769;
// Longer answers still come back whole but are logged with their size.
constexpr DWORD kIniReportAbove = 10240;
constexpr size_t kIniValueLimit = 32767;  // longer values are silently dropped by the system

// The text of a registry value of the given type from the bytes read.
std::string RegValueText(DWORD type, const char* data, DWORD size)
{
    // A 4-byte DWORD is shown unsigned, so 0xFFFFFFFF reads "4294967295"; the multi-string
    // "a\0b\0\0" (5 bytes) loses its trailing NULs and reads "a<0>b"; every other case, including
    // a DWORD of another size and a multi-string of 2 bytes or less, is read up to its first NUL
    // or its end.
    if (type == REG_DWORD && size == 4) {
        uint32_t value;
        std::memcpy(&value, data, 4);
        return std::to_string(value);
    }
    if (type == REG_MULTI_SZ && size > 2) {
        std::string bytes(data, size);
        while (!bytes.empty() && bytes.back() == '\0')
            bytes.pop_back();
        return ReplaceAll(bytes, std::string_view("\0", 1), "<0>");
    }
    const void* nul = std::memchr(data, 0, size);
    return std::string(data, nul ? static_cast<const char*>(nul) - data : size);
}

// The one lock of this module: it makes INI reads run one after the other.
class IniLock {
public:
    IniLock() { InitializeCriticalSection(&section_); }
    ~IniLock() { DeleteCriticalSection(&section_); }
    // Copying is deleted so that two objects never own and delete the same critical section.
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

// Enters the lock on construction and leaves it on destruction, so it is released on every way out
// of the holder's scope.
class IniLockHolder {
public:
    IniLockHolder() { TheIniLock().Enter(); }
    ~IniLockHolder() { TheIniLock().Leave(); }
    IniLockHolder(const IniLockHolder&) = delete;
    IniLockHolder& operator=(const IniLockHolder&) = delete;
};

// What the system's INI reader gives for section and key of the file (a null section: the file's
// section names, each ended by a NUL); empty when it gives nothing. Reads run one at a time.
std::string IniAnswer(const char* section, const char* key, const std::string& fileName)
{
    const IniLockHolder hold;
    std::string text;
    try {
        // The system is given no default of its own, so that the caller's comes back unchanged.
        std::vector<char> buffer(kIniBuffer);
        // n counts the characters copied, without the terminator; when the answer does not fit,
        // the system cuts it and returns the buffer size less one (less two for the list of
        // names), and the min keeps the copy inside the buffer.
        const DWORD n = GetPrivateProfileStringA(section, key, "", buffer.data(), kIniBuffer, fileName.c_str());
        text.assign(buffer.data(), std::min(n, kIniBuffer - 1));
        if (n > kIniReportAbove)
            DebugWriteLineParts({"ReadIniString SizeError=", DecimalText(n)});
    } catch (const std::exception&) {
        // An exception, such as a failed buffer allocation, leaves the answer empty, which callers
        // turn into def.
        DebugWriteLineParts({"EXCEPTION --- Utils.ReadIniString()  ", GetLastErrorText()});
    }
    return text;
}

bool HasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// A name that a system call puts into a buffer of 256 characters, trimmed; empty when it fails.
std::string NameFrom(BOOL(WINAPI* query)(LPSTR, LPDWORD))
{
    char buf[256];
    // size goes in as the buffer size; a name that does not fit makes the call fail and gives the
    // empty text.
    DWORD size = sizeof buf;
    if (!query(buf, &size))
        return std::string();
    // The last byte is set to NUL before trimming, so the text is terminated whatever the call
    // left there.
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

// Only a trimmed path starting with "HK" in any case is split: "HKLM" gives HKEY_LOCAL_MACHINE
// with an empty subkey, which opens the root itself; "HKXX\Software" gives HKEY_CURRENT_USER and
// "Software".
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

std::string ReadRegString(std::string_view regPath, const char* valueName, std::string_view def, bool use64)
{
    HKEY root;
    std::string subKey;
    SplitRegPath(std::string(regPath), root, subKey);
    HKEY opened = nullptr;
    // KEY_WOW64_64KEY asks for the 64-bit view even from a 32-bit process.
    if (RegOpenKeyExA(root, subKey.c_str(), 0, use64 ? KEY_READ | KEY_WOW64_64KEY : KEY_READ, &opened) !=
        ERROR_SUCCESS)
        return std::string(def);
    const RegKeyHandle key(opened);
    std::vector<char> buffer(kRegValueBuffer);
    DWORD type = 0;
    // size goes in as the buffer size and comes back as the bytes stored; the min keeps
    // RegValueText inside the buffer.
    DWORD size = kRegValueBuffer;
    if (RegQueryValueExA(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS)
        return std::string(def);
    return RegValueText(type, buffer.data(), std::min(size, kRegValueBuffer));
}

std::string ReadIniString(const std::string& fileName, const std::string& section, const std::string& key,
                          std::string_view def)
{
    // Asks nothing of the system.
    if (section.empty() || key.empty())
        return std::string(def);
    std::string text = IniAnswer(section.c_str(), key.c_str(), fileName);
    // A key with an empty value cannot be told from a missing one and also gives def.
    return text.empty() ? std::string(def) : text;
}

int64_t ReadIniInt64(const std::string& fileName, const std::string& section, const std::string& key,
                     int64_t def)
{
    // def goes in as decimal text so that a missing key parses back to def; a value that is no
    // number, such as "12abc", also gives def, while "0x1F" gives 31.
    return TextToInt64Def(ReadIniString(fileName, section, key, DecimalText(def)), def);
}

bool HasIniSection(const std::string& fileName, const std::string& section)
{
    const std::string names = IniAnswer(nullptr, nullptr, fileName);
    // Walks the NUL-separated names; a last name without its NUL ends at the text's end.
    for (size_t at = 0; at < names.size();) {
        const size_t end = std::min(names.find('\0', at), names.size());
        // Equal length plus a case-blind prefix test makes a case-blind equality; an empty section
        // never matches, since StartsWithText rejects an empty prefix.
        if (end - at == section.size() && StartsWithText(section, names.substr(at, end - at), true))
            return true;
        at = end + 1;
    }
    return false;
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
    // Plain decimal with a leading "-" for negatives, which ReadIniInt64 reads back.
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

std::string GetWindowsVersionKey()
{
    return IsWinNT() ? "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"
                     : "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
}

std::string GetRegisteredOwner()
{
    // An owner stored empty counts as none.
    const std::string owner = TrimText(ReadRegString(GetWindowsVersionKey(), "RegisteredOwner", "", IsWin64()));
    return owner.empty() ? GetLoggedUserName() : owner;
}

std::string GetRegisteredOrganization()
{
    return TrimText(ReadRegString(GetWindowsVersionKey(), "RegisteredOrganization", "", IsWin64()));
}

std::string GetAccountDomain(const std::string& account)
{
    DWORD sidSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use;
    // This call, with no buffers, fails but reports the sizes needed; a SID size of 0 means the
    // name was not found.
    LookupAccountNameA(nullptr, account.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    if (sidSize == 0)
        return std::string();
    std::vector<BYTE> sid(sidSize, 0);
    // One byte more than reported, forced to NUL after the second call, so the domain text is
    // always terminated.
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
