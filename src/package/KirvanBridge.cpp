// KirvanBridge: the last executable exit code (see KirvanBridge.h).
#include "KirvanBridge.h"

namespace {

int32_t g_lastExecutableExitCode = 0;

}

int32_t GetLastExecutableExitCode()
{
    return g_lastExecutableExitCode;
}
