// StubGlob: the state that the stub's start-up, main window, setup run and update agent share.
#include "StubGlob.h"

TGFileInfo* g_OwnPackage = nullptr;
