// Per-program Windows version under Wine (see WineVersion.h).
#include "WineVersion.h"

#include <windows.h>

namespace testing_support {

WineVersionFor::WineVersionFor(const std::string& exeName, const std::string& version)
    : key_("Software\\Wine\\AppDefaults\\" + exeName)
{
    HKEY key = nullptr;
    // Creates the key, or opens it if it exists. ok_ stays false if this or the write fails.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        // The size counts the terminating null, so the stored REG_SZ string ends with it.
        ok_ = RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                             static_cast<DWORD>(version.size() + 1)) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
}

WineVersionFor::~WineVersionFor()
{
    // Removes the per-executable key with its values, even if the key existed before this object
    // was made.
    RegDeleteKeyA(HKEY_CURRENT_USER, key_.c_str());
}

} // namespace testing_support
