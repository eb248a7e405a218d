// StubAU, announcements: instead of an update the update information can announce one. The agent
// fetches the announcement file, checks its token, shows its text in the announcement window and
// records the announced version, so that later checks offer nothing older.
#pragma once

// Downloads the announcement named by the update information and shows it. True when it was shown
// (the version then counts as installed); false when the information names no update location or no
// announcement file, when the download failed or carried another token, or when nothing could be shown.
bool PerformAutoInform();
