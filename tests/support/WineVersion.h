// The Windows version Wine reports to one program, set per executable name under
// HKCU\Software\Wine\AppDefaults\<exe name>\Version ("win98", "winxp", "win10", ...).
#pragma once

#include <string>

namespace testing_support {

// Sets the version for as long as the object lives; the key is removed again when it goes.
class WineVersionFor {
public:
    WineVersionFor(const std::string& exeName, const std::string& version);
    ~WineVersionFor();
    WineVersionFor(const WineVersionFor&) = delete;
    WineVersionFor& operator=(const WineVersionFor&) = delete;
    bool ok() const { return ok_; }

private:
    std::string key_;
    bool ok_ = false;
};

} // namespace testing_support
