// StubUtil: the work folders of a setup run and their temporary space: the run's work folder under
// the temporary folder, an alternative folder on another fixed drive when the temporary drive is
// short of space, and the question to the user when space is short. Also the label restyler of the
// main window's status line, the megabyte text of space and size messages, and the colour resolver.
// A folder is only ever deleted by the process that made it. The work folders are the run's own: made
// with an access list that leaves other users' and unraised programs reading and running at most, and
// held open from their creation to their removal, so that no other program can rename or replace them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class TGFileInfo;

// ---- Work folders ---------------------------------------------------------------------------------

// The run's work folder (no trailing backslash): the temporary folder + "SETUP_" + the time-of-day
// half of the program file's DOS date-time. Claimed on the first call of the process: a folder of
// that name that exists already (another setup's, a leftover) is left alone, and "_" + the process id
// is added (and a further number when that is taken too). The same path on later calls.
std::string GetSetupTempDir();
// Deletes the work folder with everything in it when this process made it, then forgets it, so that
// a later GetSetupTempDir claims a new one. Deletes nothing when no work folder was claimed. A removal
// lets the thread's messages through: a call of this or RemoveAltWorkDir from a handler meanwhile does
// nothing, and a claim made anew meanwhile is not forgotten.
void RemoveSetupTempDir();
// Gives the process a handle of its own on the work folder, so that the folder stays held for as long
// as that process runs, also after this one has ended (the spanned-CD launcher's Y_ copy runs from
// it). False when the folder is not held or the handle could not be given.
bool ShareWorkFolderHold(HANDLE process);

// Probes the fixed drives C, D and E once and chooses the one with the most free space as the base of
// an alternative work folder, when it offers more than the temporary folder's drive. True when a base
// is set; while none is found, a later call probes again.
bool FindAltTempDrive();
// The alternative work folder (base + "_" + a random number), made on the first call after a base was
// chosen, with a new number while the name exists; empty while no base is set.
std::string GetAltWorkDir();
// Deletes the alternative work folder when this process made it, and forgets it: a later run makes a
// new one. Within a removal it does nothing, as RemoveSetupTempDir.
void RemoveAltWorkDir();

// ---- Temporary space ------------------------------------------------------------------------------

// True when the space the package at packagePath needs in workFolder is below the free space there
// and the folder exists.
bool HasEnoughTempSpace(const std::string& workFolder, const std::string& packagePath);
// The same for a package description that the caller has read.
bool HasEnoughTempSpace(const std::string& workFolder, const TGFileInfo& package);
// Asks the user (yes or no) when space in workFolder is short or the package asks for the temp-drive
// note; true when no question is due or the user answers Yes. The description stays the caller's.
bool ConfirmTempSpace(const std::string& workFolder, const TGFileInfo& package);

// ---- Display helpers ------------------------------------------------------------------------------

// Restyles a static label for the charset (177 and 178 right to left), gives it a new font of the
// face and point size and sets its text. The font that this function gave the label before is
// deleted.
void SetLabelText(HWND label, const std::string& text, const std::string& faceName, int sizePt, int charset);
// Megabytes (of 1048576 bytes) with 1 decimal above 10, 2 from 1 on, else 3; negative or not a
// number gives 0.000.
std::string FormatMegabytes(double bytes);
// A negative value is a system colour (GetSysColor of its low byte); any other is a colour already.
COLORREF ResolveColor(int32_t color);

// ---- Pure parts and test hooks, open to the tests ---------------------------------------------------

// The work folder's name for a temporary folder (with its trailing backslash) and the program file's
// DOS date-time; 0 means the date could not be read (the number is then 65535).
std::string SetupTempDirName(const std::string& tempDir, uint32_t dosDateTime);

// The free space that the probe of one drive found; 0 when its probe file could not be written.
struct DriveProbe {
    char letter;
    double freeBytes;
};
// The drive to move to: the probe with the most free space (the earlier letter on a tie; none with
// 0 or less), when it is not the temporary folder's drive and offers more than tempFree, the free
// space of the temporary folder. 0 when there is none.
char ChooseAltDrive(const std::vector<DriveProbe>& probes, char tempDrive, double tempFree);

// The space question, empty when none is due: "s3" when needed >= free, else "s2" when the package
// asks for the temp-drive note; then "s4", "s5", "s6", with <DRIVE>, <SPACE_REQ> and <SPACE_AVAIL>
// filled in. Texts come from the package's language table.
std::string BuildSpaceQuestion(const TGFileInfo& package, const std::string& workFolder, double needed,
                               double free);

// Writes "~aa.tmp" into a folder that it creates at root (root + "TEMP", or inside an existing TEMP
// folder one named "TEMP" + a number) and gives the free space there; removes the file and the folder
// again. 0 when the file could not be written.
double ProbeDriveSpace(const std::string& root);

// A drive that the alternative-drive search may probe: its letter and its root (with a trailing
// backslash), where the probe folders and the alternative base are made.
struct AltDriveRoot {
    char letter;
    std::string root;
};
// Test hooks: the roots probed in place of the fixed drives among C:\, D:\ and E:\, and the free
// space measurement in place of GetFreeDiskSpace. Null restores the system's.
void SetAltDriveHooks(std::vector<AltDriveRoot> (*roots)(), double (*freeSpace)(const std::string& path));
// Forgets the alternative base and work folder without deleting anything.
void ForgetAltTempDrive();
