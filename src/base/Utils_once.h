// Utils, answers decided once per process: 64-bit Windows, the XP test, the developer display mode, the
// presence of optional system functions. The first question decides, later ones read the answer.
#pragma once

#include <cstdint>

class DecidedOnce {
public:
    // The answer; decide() gives it on the first call only.
    template <typename Decide>
    bool Get(Decide&& decide)
    {
        if (state_ == kUndecided)
            state_ = decide() ? kYes : kNo;
        return state_ == kYes;
    }

private:
    static constexpr uint8_t kUndecided = 255, kNo = 0, kYes = 1;
    uint8_t state_ = kUndecided;
};
