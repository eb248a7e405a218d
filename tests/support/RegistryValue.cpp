// A registry value set for the length of a test (see RegistryValue.h).
#include "RegistryValue.h"

#include <vector>

#include "Handles.h"

namespace testing_support {

// Remembers what is there now, in two queries: the first gets the size, the second the bytes. If
// the key or value is missing, or a query fails, existed_ stays false, so the destructor deletes
// the value.
RegistryValue::RegistryValue(HKEY root, const std::string& subKey, const std::string& name, REGSAM view)
    : root_(root), subKey_(subKey), name_(name), view_(view)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExA(root_, subKey_.c_str(), 0, KEY_READ | view_, &opened) != ERROR_SUCCESS)
        return;
    const RegKeyHandle key(opened);
    DWORD size = 0;
    if (RegQueryValueExA(key.get(), name_.c_str(), nullptr, &type_, nullptr, &size) != ERROR_SUCCESS)
        return;
    std::vector<char> data(size + 1, '\0');
    if (RegQueryValueExA(key.get(), name_.c_str(), nullptr, &type_, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return;
    // Only the size bytes that the second query reported are kept; the extra zero byte is not.
    bytes_.assign(data.data(), size);
    existed_ = true;
}

RegistryValue::~RegistryValue()
{
    HKEY opened = nullptr;
    // If the key cannot be opened, nothing is put back. A key that Set made stays; only the value
    // is restored or deleted.
    if (RegOpenKeyExA(root_, subKey_.c_str(), 0, KEY_SET_VALUE | view_, &opened) != ERROR_SUCCESS)
        return;
    const RegKeyHandle key(opened);
    if (existed_)
        RegSetValueExA(key.get(), name_.c_str(), 0, type_, reinterpret_cast<const BYTE*>(bytes_.data()),
                       static_cast<DWORD>(bytes_.size()));
    else
        RegDeleteValueA(key.get(), name_.c_str());
}

bool RegistryValue::Set(const std::string& text, DWORD type)
{
    HKEY opened = nullptr;
    if (RegCreateKeyExA(root_, subKey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view_, nullptr, &opened, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const RegKeyHandle key(opened);
    // The terminating zero is stored too, so "abc" writes 4 bytes.
    return RegSetValueExA(key.get(), name_.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

bool RegistryValue::Remove()
{
    HKEY opened = nullptr;
    // A missing key means the value is gone, so the result is true.
    if (RegOpenKeyExA(root_, subKey_.c_str(), 0, KEY_SET_VALUE | view_, &opened) != ERROR_SUCCESS)
        return true;
    const RegKeyHandle key(opened);
    const LONG result = RegDeleteValueA(key.get(), name_.c_str());
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

} // namespace testing_support
