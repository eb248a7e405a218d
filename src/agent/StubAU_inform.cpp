// StubAU, announcements (see StubAU_inform.h).
#include "StubAU_inform.h"

#include <windows.h>

#include <exception>
#include <string>

#include "Files.h"
#include "KWriteln.h"
#include "PackX.h"
#include "StubAU_update.h"
#include "StubGlob.h"
#include "StubInformDlg.h"
#include "StubSettings.h"
#include "StubWin.h"
#include "Utils_diag.h"
#include "Utils_text.h"

namespace {

// Debug line: the process id and the checkpoint.
void Checkpoint(const char* number) noexcept
{
    AgentCheckpoint("PerformAutoInform-", number);
}

// Gives up at the first failing step: no location or file name, a failed or refused download, or a
// window not shown; only a shown announcement records its version.
bool RunAutoInform()
{
    const std::string url = GetDownloadURL_UPDATE();
    const std::string name = GetNameOfInformFile();
    if (url.empty() || name.empty())
        return false;
    Checkpoint("2");
    if (!DownloadOffered(url, name, DownloadKind_Inform))
        return false;
    Checkpoint("3");

    // The file that the download wrote: its one local path in the program's folder.
    std::string token, announcement;
    // No token test here: the download compared the fetched file's token with the running
    // package's before moving it to this same path.
    ParseInformRecord(ReadAnnouncementFile(FetchedFilePath(name, DownloadKind_Inform)), token, announcement);
    const std::string caption = AgentText("s34", "New Version");
    const std::string button = AgentText("s35", "Download");
    const bool shown = ShowInform(MainWnd, caption, button, announcement, GetDownloadURL_INFORM(), GetAutoInformW(),
                                  GetAutoInformH(), false, GetMsgBoxFontName(), GetMsgBoxFontSize(),
                                  GetMsgBoxCharSet());
    if (shown) {
        // With the announced version as the original, GetOkToPerformAU stops at code 3 for it
        // later, since the new version is no longer higher.
        SetVersionOriginal(GetVersionNew());
        Checkpoint("4");
    }
    return shown;
}

} // namespace

bool PerformAutoInform()
{
    AgentLog("PerformAutoInform() - START ");
    Checkpoint("1");
    // An exception in the run is logged by RunCaught and counts as not shown.
    const bool shown = RunCaught("PerformAutoInform", RunAutoInform);
    AgentLog("PerformAutoInform() - END ", BoolText(shown));
    return shown;
}
