// A registry value that a test sets for its own length: what was there before (the value with its
// type and bytes, or no value) is put back when the object goes away, also when an assertion leaves
// the test early. Tests that set values that other test programs read hold the ctest lock
// "shared_registry" (see the .cmake files beside them).
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

class RegistryValue {
public:
    // view: 0, KEY_WOW64_32KEY or KEY_WOW64_64KEY.
    RegistryValue(HKEY root, const std::string& subKey, const std::string& name, REGSAM view = 0);
    ~RegistryValue();
    RegistryValue(const RegistryValue&) = delete;
    RegistryValue& operator=(const RegistryValue&) = delete;

    // Sets the value (the key is made when missing); false when the system refuses.
    bool Set(const std::string& text, DWORD type = REG_SZ);
    // Removes the value; true when it is gone.
    bool Remove();

private:
    HKEY root_;
    std::string subKey_, name_;
    REGSAM view_;
    bool existed_ = false;
    DWORD type_ = REG_NONE;
    std::string bytes_;
};

} // namespace testing_support
