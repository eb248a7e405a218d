// KirvanBridge: what an installation run leaves for the installation macros: the exit code of the
// last executable it ran ("<LastExecutableExitCode>"). Nothing in this program runs such an
// installation step, so the code stays 0.
#pragma once

#include <cstdint>

int32_t GetLastExecutableExitCode();
