// StubAU: the agent's update cycle (see StubAU.h).
#include "StubAU.h"

#include "StubGlob.h"
#include "StubWin.h"

void HandleAgentTimer()
{
    if (StopCountdown == 0)
        EndMainLoop(0);
    if (StopCountdown >= 0)
        --StopCountdown;
}

bool CheckTestMode(bool)
{
    return false;
}
