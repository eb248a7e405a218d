// StubAU: the update cycle of an installed agent: one step on every tick of the main window's timer,
// and the test mode that the registry switches on.
#pragma once

// One timer step of the agent. For now it only counts StopCountdown down: the tick that finds it at 0
// ends the message loop.
void HandleAgentTimer();
// Refreshes TestMode and TestModeURL (always when force is set) and gives TestMode. For now test mode
// is never on.
bool CheckTestMode(bool force);
