// StubGlob: the state that the stub's start-up, main window, setup run and update agent share.
#pragma once

class TGFileInfo;

// The package description of the program's own file. The program body makes it at its start and
// frees it at its end; null outside that span, where callers answer as for a file without package.
extern TGFileInfo* g_OwnPackage;
