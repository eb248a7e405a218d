// Utils, registry and INI files, user and machine names.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

// A registry path is a root name, "\" and a subkey: HKEY_CURRENT_USER\Software\x or HKCU\Software\x
// (roots HKEY_* or HKCR, HKCU, HKLM, HKU, HKCC, HKDD, any letter case). Anything that is not a known
// root, or a path without one, means HKEY_CURRENT_USER.
HKEY RegRootFromName(const std::string& rootName);
void SplitRegPath(const std::string& regPath, HKEY& root, std::string& subKey);
// A value as text: strings up to their NUL (expandable ones unexpanded), a 4-byte DWORD in unsigned
// decimal, a multi-string with "<0>" between its items. def when the key or value is missing or the
// value holds more than 10241 bytes. use64 reads the 64-bit view of the registry.
std::string ReadRegString(std::string_view regPath, const char* valueName, std::string_view def, bool use64);

// INI files through the system's private-profile functions. A missing file, section or key, or an
// empty value, reads as def. Reads run one at a time under the INI lock. A relative file name means
// a file in the Windows folder.
std::string ReadIniString(const std::string& fileName, const std::string& section, const std::string& key,
                          std::string_view def);
int64_t ReadIniInt64(const std::string& fileName, const std::string& section, const std::string& key,
                     int64_t def);
// Whether the system's INI reader finds the section in the file (letter case ignored), in whatever
// encoding and line form it reads; also a section without keys.
bool HasIniSection(const std::string& fileName, const std::string& section);
// False, writing nothing, for an empty file name, section or key, for a line break in any of the texts,
// and for a value of 32767 characters or more (the system would drop it while reporting success).
bool WriteIniString(const std::string& fileName, const std::string& section, const std::string& key,
                    const std::string& value);
bool WriteIniInt64(const std::string& fileName, const std::string& section, const std::string& key,
                   int64_t value);

// The logged-on user's name and the computer's name, trimmed; empty when the system does not say.
std::string GetLoggedUserName();
std::string GetLocalComputerName();
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion ("Windows" without " NT" on
// Windows 9x).
std::string GetWindowsVersionKey();
// The registered owner (the user name when none is stored) and organisation, from the 64-bit view on
// 64-bit Windows.
std::string GetRegisteredOwner();
std::string GetRegisteredOrganization();
// The domain of an account on the local system, empty when it cannot be looked up.
std::string GetAccountDomain(const std::string& account);
std::string GetCurrentDomainName();
