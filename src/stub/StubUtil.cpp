// StubUtil: work folders, temporary space and display helpers of the stub (see StubUtil.h).
#include "StubUtil.h"

#include <cmath>

#include "Files.h"
#include "Handles.h"
#include "PackX.h"
#include "Utils_msgbox.h"
#include "Utils_numbers.h"
#include "Utils_paths.h"
#include "Utils_text.h"
#include "Utils_window.h"

namespace {

// ---- Folders this process made ----

struct ClaimedFolder {
    std::string path;
    bool made = false;  // this process created it, so it may delete it
    FileHandle hold;    // while made: the folder held from its creation (CreateOwnFolder)
};

ClaimedFolder g_WorkDir;
ClaimedFolder g_AltWorkDir;
std::string g_AltBase;

std::vector<AltDriveRoot> (*g_AltRootsHook)() = nullptr;
double (*g_FreeSpaceHook)(const std::string&) = nullptr;

// How many names a claim tries before it gives up.
constexpr int kClaimAttempts = 100;

double FreeSpaceOf(const std::string& path)
{
    return g_FreeSpaceHook ? g_FreeSpaceHook(path) : GetFreeDiskSpace(path);
}

bool PathExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates the folders above path that are missing (never path itself).
void CreateParentFolders(const std::string& path)
{
    const size_t sep = path.find_last_of('\\');
    if (sep == std::string::npos || sep < 3)
        return;  // a drive root or a relative name: nothing above to make
    const std::string parent = path.substr(0, sep);
    if (PathExists(parent))
        return;
    CreateParentFolders(parent);
    CreateDirectoryA(parent.c_str(), nullptr);
}

// The outcome of one attempt to claim a folder name.
enum class Claim { Made, Taken, Failed };

// Makes the folder: a folder of the run's own, held, when hold is given; else a plain one.
Claim TryClaimFolder(const std::string& path, bool withParents, FileHandle* hold = nullptr)
{
    if (withParents)
        CreateParentFolders(path);
    DWORD error = NO_ERROR;
    if (hold)
        error = CreateOwnFolder(path, *hold);
    else if (!CreateDirectoryA(path.c_str(), nullptr))
        error = GetLastError();
    if (error == NO_ERROR)
        return Claim::Made;
    return error == ERROR_ALREADY_EXISTS || PathExists(path) ? Claim::Taken : Claim::Failed;
}

// Claims the first free name that nameAt gives for 0, 1, 2 ... as a folder of the run's own, held until
// its removal. A name that fails for another reason than being taken (no rights, a missing drive) is
// kept unmade: the caller reports it when it writes.
template <typename NameAt>
ClaimedFolder ClaimFolder(bool withParents, NameAt nameAt)
{
    ClaimedFolder folder;
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        folder.path = nameAt(attempt);
        const Claim claim = TryClaimFolder(folder.path, withParents, &folder.hold);
        if (claim == Claim::Made)
            folder.made = true;
        if (claim != Claim::Taken)
            return folder;
    }
    return folder;
}

// True while a claimed folder is being removed.
bool g_Removing = false;

// Holds g_Removing on for its lifetime.
class RemovingScope {
public:
    RemovingScope() { g_Removing = true; }
    ~RemovingScope() { g_Removing = false; }
    RemovingScope(const RemovingScope&) = delete;
    RemovingScope& operator=(const RemovingScope&) = delete;
};

void RemoveClaimed(ClaimedFolder& claim)
{
    // The removal lets messages through, and a handler may ask for a removal again (the main window's
    // destruction) or change the claim: that second removal does nothing, as the one under way takes
    // the folder, and this one works on its own copy of the claim.
    if (g_Removing)
        return;
    const std::string path = claim.path;
    const bool made = claim.made;
    FileHandle hold = std::move(claim.hold);  // closed by the removal right before the folder goes
    if (made) {
        const RemovingScope removing;
        DeleteDirTree(path, true, &hold);
    }
    // A folder that stays (a file in it is still open, as when the window closes during extraction)
    // stays claimed, and held, so that the next removal takes it; a claim made anew meanwhile stays too.
    if (claim.path != path)
        return;
    if (made && IsExistingFolder(path)) {
        claim.hold = std::move(hold);
    } else {
        claim.path.clear();
        claim.made = false;
    }
}

uint32_t OwnFileDosDate()
{
    FileHandle file(CreateFileA(GetExeName(false).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
    return file ? GetFileDosDate(file.get()) : 0;
}

std::vector<AltDriveRoot> FixedDriveRoots()
{
    // Three places at most: filled in order, the unused ones cut off at the end.
    std::vector<AltDriveRoot> roots(3);
    size_t count = 0;
    for (char letter = 'C'; letter <= 'E'; ++letter) {
        const char root[] = {letter, ':', '\\', '\0'};
        if (GetDriveTypeA(root) == DRIVE_FIXED) {
            roots[count].letter = letter;
            roots[count].root = root;
            ++count;
        }
    }
    roots.erase(roots.begin() + static_cast<ptrdiff_t>(count), roots.end());
    return roots;
}

// Writes the two-byte probe file, never over a file that exists; created tells whether a file was
// made (and so is to be removed), the result whether both bytes are in it.
bool WriteProbeFile(const std::string& path, bool& created)
{
    FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    created = file.valid();
    DWORD written = 0;
    return created && WriteFile(file.get(), "aa", 2, &written, nullptr) && written == 2;
}

} // namespace

// ---- Work folders ---------------------------------------------------------------------------------

std::string SetupTempDirName(const std::string& tempDir, uint32_t dosDateTime)
{
    const uint32_t timeOfDay = dosDateTime == 0 ? 0xFFFF : (dosDateTime & 0xFFFF);
    return Concat({tempDir, "SETUP_", std::to_string(timeOfDay)});
}

std::string GetSetupTempDir()
{
    if (g_WorkDir.path.empty()) {
        const std::string base = SetupTempDirName(GetTempDir(true), OwnFileDosDate());
        const std::string pid = std::to_string(GetCurrentProcessId());
        g_WorkDir = ClaimFolder(true, [&](int attempt) {
            if (attempt == 0)
                return base;
            return attempt == 1 ? Concat({base, "_", pid}) : Concat({base, "_", pid, "_", std::to_string(attempt)});
        });
    }
    return g_WorkDir.path;
}

void RemoveSetupTempDir()
{
    RemoveClaimed(g_WorkDir);
}

bool ShareWorkFolderHold(HANDLE process)
{
    HANDLE copy = nullptr;
    return g_WorkDir.hold && DuplicateHandle(GetCurrentProcess(), g_WorkDir.hold.get(), process, &copy, 0, FALSE,
                                             DUPLICATE_SAME_ACCESS);
}

double ProbeDriveSpace(const std::string& root)
{
    // Nothing is made above the probe folders: the root is the drive's (or the test's).
    std::string dir = root + "TEMP";
    const Claim claim = TryClaimFolder(dir, false);
    if (claim == Claim::Failed)
        return 0;
    if (claim == Claim::Taken) {
        // A TEMP folder of someone else's: the probe goes into a folder of its own inside it (no
        // longer held once made: the probe removes it itself).
        const ClaimedFolder own =
            ClaimFolder(false, [&](int) { return Concat({dir, "\\TEMP", RandomRangeText(10000, 100000)}); });
        if (!own.made)
            return 0;
        dir = own.path;
    }
    const std::string probeFile = dir + "\\~aa.tmp";
    bool created = false;
    const double freeBytes = WriteProbeFile(probeFile, created) ? FreeSpaceOf(dir) : 0;
    if (created)
        DeleteFileA(probeFile.c_str());
    RemoveDirectoryA(dir.c_str());
    return freeBytes;
}

char ChooseAltDrive(const std::vector<DriveProbe>& probes, char tempDrive, double tempFree)
{
    char best = UpperChar(tempDrive);
    double most = 0;
    for (const DriveProbe& probe : probes)
        if (probe.freeBytes > most) {
            best = UpperChar(probe.letter);
            most = probe.freeBytes;
        }
    // Only a drive that offers more than the temporary folder's own is worth the move.
    if (best == UpperChar(tempDrive) || !(most > tempFree))
        return 0;
    return best;
}

bool FindAltTempDrive()
{
    if (!g_AltBase.empty())
        return true;
    const std::vector<AltDriveRoot> roots = g_AltRootsHook ? g_AltRootsHook() : FixedDriveRoots();
    std::vector<DriveProbe> probes(roots.size());
    for (size_t i = 0; i < roots.size(); ++i)
        probes[i] = {roots[i].letter, ProbeDriveSpace(roots[i].root)};

    const std::string tempDir = GetTempDir(true);
    const char tempDrive = tempDir.empty() ? '\0' : UpperChar(tempDir[0]);
    const char best = ChooseAltDrive(probes, tempDrive, FreeSpaceOf(tempDir));
    for (const AltDriveRoot& root : roots)
        if (best != 0 && UpperChar(root.letter) == best) {
            g_AltBase = root.root + "TEMP";
            if (IsExistingFolder(g_AltBase))
                g_AltBase += "\\TEMP";
            break;
        }
    return !g_AltBase.empty();
}

std::string GetAltWorkDir()
{
    if (g_AltWorkDir.path.empty() && !g_AltBase.empty())
        g_AltWorkDir = ClaimFolder(true, [](int) { return Concat({g_AltBase, "_", RandomRangeText(10000, 100000)}); });
    return g_AltWorkDir.path;
}

void RemoveAltWorkDir()
{
    RemoveClaimed(g_AltWorkDir);
}

void SetAltDriveHooks(std::vector<AltDriveRoot> (*roots)(), double (*freeSpace)(const std::string& path))
{
    g_AltRootsHook = roots;
    g_FreeSpaceHook = freeSpace;
}

void ForgetAltTempDrive()
{
    g_AltBase.clear();
    g_AltWorkDir = ClaimedFolder{};
}

// ---- Temporary space ------------------------------------------------------------------------------

bool HasEnoughTempSpace(const std::string& workFolder, const std::string& packagePath)
{
    return HasEnoughTempSpace(workFolder, TGFileInfo(packagePath));
}

bool HasEnoughTempSpace(const std::string& workFolder, const TGFileInfo& package)
{
    return package.GetSpaceNeeded(workFolder) < GetFreeDiskSpace(workFolder) && IsExistingFolder(workFolder);
}

namespace {

// A text of the package's language table.
[[gnu::noinline]] std::string LangText(const TGFileInfo& package, const char* key, const char* def)
{
    return package.GetLangText(key, def);
}

// text with every find replaced.
[[gnu::noinline]] std::string Replaced(const std::string& text, const char* find, const std::string& replacement)
{
    return ReplaceAll(text, find, replacement);
}

} // namespace

std::string BuildSpaceQuestion(const TGFileInfo& package, const std::string& workFolder, double needed,
                               double free)
{
    std::string message;
    if (package.GetTempNoteFlag())
        message = LangText(package, "s2", "Kirvan will extract files to your Temp Drive (<DRIVE>)<P>");
    if (needed >= free)
        message = LangText(package, "s3", "Limited Free Space on your Temp Drive! (<DRIVE>)<P>");
    if (message.empty())
        return message;
    message += LangText(package, "s4", "<P>Estimated space required on your Temp drive is: <T>  <SPACE_REQ> MB<P>");
    message += LangText(package, "s5", "Free space available on your Temp drive is: <T>  <SPACE_AVAIL> MB<P>");
    message += LangText(package, "s6", "<P>Continue with Setup?<P>");
    std::string drive;
    if (!workFolder.empty())
        drive = {UpperChar(workFolder[0]), ':'};
    message = Replaced(message, "<DRIVE>", drive);
    message = Replaced(message, "<SPACE_REQ>", FormatMegabytes(needed));
    return Replaced(message, "<SPACE_AVAIL>", FormatMegabytes(free));
}

bool ConfirmTempSpace(const std::string& workFolder, const TGFileInfo& package)
{
    const double needed = package.GetSpaceNeeded(workFolder);
    const double free = GetFreeDiskSpace(workFolder);
    const std::string message = BuildSpaceQuestion(package, workFolder, needed, free);
    if (message.empty())
        return true;
    return ConfirmYesNo(0, message, LangText(package, "Confirm", "Confirm"),
                        LangText(package, "BtnText", kDefaultButtonCaptions), package.GetCharset(), 0);
}

// ---- Display helpers ------------------------------------------------------------------------------

namespace {

// The fonts that SetLabelText gave labels, one per label, so that the next call can delete it.
struct LabelFont {
    HWND label;
    HFONT font;
};
std::vector<LabelFont> g_LabelFonts;

void KeepLabelFont(HWND label, HFONT font)
{
    // A label that is gone no longer uses the font it had.
    std::erase_if(g_LabelFonts, [](const LabelFont& entry) {
        if (entry.label && IsWindow(entry.label))
            return false;
        DeleteObject(entry.font);
        return true;
    });
    for (LabelFont& entry : g_LabelFonts)
        if (entry.label == label) {
            // The label uses the new font now: the old one is nobody's.
            DeleteObject(entry.font);
            entry.font = font;
            return;
        }
    g_LabelFonts.push_back({label, font});
}

} // namespace

void SetLabelText(HWND label, const std::string& text, const std::string& faceName, int sizePt, int charset)
{
    const bool rightToLeft = charset == 177 || charset == 178;
    SetWindowLongA(label, GWL_EXSTYLE, rightToLeft ? WS_EX_RTLREADING : 0);
    SetWindowLongA(label, GWL_STYLE, static_cast<LONG>(rightToLeft ? 0x50000002u : 0x50000000u));
    HFONT font = CreateFontA(-PointsToPixels(sizePt), 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE,
                             static_cast<DWORD>(charset), 0, 0, 0, 0, faceName.c_str());
    SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (font)
        KeepLabelFont(label, font);
    SendMessageA(label, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string FormatMegabytes(double bytes)
{
    if (!(bytes > 0) || !std::isfinite(bytes))
        return "0.000";
    const double mb = bytes / 1048576.0;
    const int decimals = mb > 10 ? 1 : mb >= 1 ? 2 : 3;
    return FloatToFixedSep(mb, decimals, false, '.');
}

COLORREF ResolveColor(int32_t color)
{
    if (color < 0)
        return GetSysColor(color & 0xFF);
    return static_cast<COLORREF>(color);
}
