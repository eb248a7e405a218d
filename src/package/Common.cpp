// Common: installation macros, installation folders and the seconds timestamp (see Common.h).
#include "Common.h"

#include <windows.h>

#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "Files.h"
#include "KirvanBridge.h"
#include "KSUB.h"
#include "RunTimeDir.h"
#include "ShellDir.h"
#include "Utils_cmdline.h"
#include "Utils_numbers.h"
#include "Utils_paths.h"
#include "Utils_registry.h"
#include "Utils_text.h"
#include "Win64.h"

namespace {

// Process-wide state of the expansion: the folders set by SetInstallFolders, the origin cached by
// GetOriginExe and GetOriginDir, and the values the macros read.
struct CommonState {
    std::string installDir, commonDir, auxDir;
    // An empty value means not found yet, so the lookup runs again on each call until it gives
    // something.
    std::string originExe, originDir;
    // Nothing in this program fills these; the expansion reads them as they start.
    std::string userMacros;     // "<name>=value" items
    std::string serviceList;    // paths of services, for "<ServiceDir>"
    // In bytes; GetRequiredSpace divides it by 1024 or 1048576.
    long double requiredSpace = 0;  // bytes
};

CommonState g_common;

const char* const kWindowsVersionKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char* const kUserShellFoldersKey =
    "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr double kDaysTo2000 = 36526;  // 30 December 1899 to 1 January 2000

// PosNoCase answers a 1-based position and 0 when absent, so a match in any letter case counts.
// Callers use this to skip a replacement pass, and a getter call, when the macro is absent.
[[gnu::noinline]] bool Holds(const std::string& text, std::string_view macro)
{
    return PosNoCase(macro, text) > 0;
}

// Every occurrence of find in text replaced by replacement.
[[gnu::noinline]] std::string ReplaceText(const std::string& text, const char* find, const char* replacement)
{
    // Unlike ReplaceMacro, letter case must match here.
    return ReplaceAll(text, find, replacement);
}

// Every occurrence of macro (any letter case) replaced by value.
[[gnu::noinline]] void ReplaceMacro(std::string& text, std::string_view macro, std::string_view value)
{
    text = ReplaceAllNoCase(text, macro, value);
}

bool IsAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether c is the delimiter of a text that is a delimited list: its first and last character, neither
// "<" nor a letter.
bool IsListDelimiter(const std::string& text, char c)
{
    // Expects a non-empty text, which both callers guarantee. A text ",a,b," has "," as its
    // delimiter; "<x>" and "abc" have none.
    return c == text.front() && c == text.back() && c != '<' && !IsAsciiLetter(c);
}

// Whether the suffix is left out after an occurrence of a folder macro that ends at end.
bool DropsSuffixAt(const std::string& text, size_t end)
{
    // A macro that ends the text takes no suffix.
    if (end >= text.size())
        return true;
    const char next = text[end];
    // With suffix "\": "<WinDir> x" gets no suffix after the folder, while "<WinDir>\a" gets it,
    // and the doubled backslash this makes is reduced later by CollapseBackslashes.
    return next == ' ' || IsListDelimiter(text, next);
}

// text with each run of "\" inside a path collapsed to one. A run that begins a path (at the text's
// start, after a blank, "=", a quote or the list delimiter) keeps two, the start of a network path; a
// run that ends the text stays; the second byte of a double-byte character is no "\".
std::string CollapseBackslashes(const std::string& text)
{
    std::string out;
    int allowed = -1;  // how many more "\" of the current run are kept; -1: no run
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            allowed = -1;
            out += c;
            // The trail byte is copied together with its lead byte, so a trail byte equal to "\"
            // never starts a run.
            if (IsLeadByte(c) && i + 1 < text.size())
                out += text[++i];
            continue;
        }
        // A run that reaches the end of the text is copied whole and ends the scan.
        if (text.find_first_not_of('\\', i) == std::string::npos) {
            out.append(text, i);
            break;
        }
        if (allowed < 0) {
            // The start of the text counts like a blank. A quote followed by three backslashes
            // keeps two; "C:\dir\\x" becomes "C:\dir\x".
            const char before = i == 0 ? ' ' : text[i - 1];
            allowed = before == ' ' || before == '=' || before == '"' || before == '\'' ||
                              IsListDelimiter(text, before)
                          ? 2
                          : 1;
        }
        if (allowed > 0) {
            --allowed;
            out += c;
        }
    }
    return out;
}

// The text before the last "\" of a path, empty when it has none.
std::string FolderPart(const std::string& path)
{
    // "C:\a\b.exe" gives "C:\a", and "C:\x" gives "C:".
    const size_t sep = path.find_last_of('\\');
    return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

// The full path of a path against the current folder, with "." and ".." parts removed; the path
// itself when the system cannot resolve it.
std::string FullPathOf(const std::string& path)
{
    // The first call answers the size needed including the closing NUL; the second must answer a
    // length below the buffer, otherwise, for instance when the current folder changed in between,
    // the path is kept as it is.
    const DWORD need = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return path;
    std::vector<char> buffer(need + 1, '\0');
    const DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    return n > 0 && n < buffer.size() ? std::string(buffer.data(), n) : path;
}

bool HoldsRelativePart(const std::string& text)
{
    // A ".." without an adjoining backslash is not found.
    return text.find("\\..") != std::string::npos || text.find("..\\") != std::string::npos;
}

// The date codes "#" and "1" to "7" as patterns: D day, M month, N the month's name, Y the year in
// four digits, y in two, T the time, "/" the locale's date separator; anything else stands as it is.
const char* const kDatePatterns = "D/N/Y\0D-M-y\0M-D-y\0y-M-D\0D-M-Y\0M-D-Y\0Y-M-D\0Y-M-D T";

const char* DatePattern(char code)
{
    // "#" selects the first pattern and "1" to "7" the ones after it; code "0" is handled by
    // FormatDateCode before this. "3" skips three patterns and answers "y-M-D". The literal's own
    // closing NUL ends the last pattern.
    int index = code == '#' ? 0 : code >= '1' && code <= '7' ? code - '0' : -1;
    if (index < 0)
        return nullptr;
    const char* pattern = kDatePatterns;
    while (index-- > 0)
        pattern += std::strlen(pattern) + 1;
    return pattern;
}

std::string LongMonthName(int month)
{
    static const char* const kEnglish[] = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};
    if (month < 1 || month > 12)
        return std::string();
    char buffer[80] = {};
    // GetLocaleInfoA counts the closing NUL, so more than 1 means a non-empty name; otherwise the
    // English name serves.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1 + static_cast<LCTYPE>(month - 1), buffer,
                       sizeof buffer) > 1)
        return buffer;
    return kEnglish[month - 1];
}

char LocaleDateSeparator()
{
    char buffer[8] = {};
    // Only the first character of the locale's separator is used, and "/" when it cannot be read.
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDATE, buffer, sizeof buffer) > 1 ? buffer[0] : '/';
}

std::string ReadRegFolder(const char* key, const char* valueName)
{
    // A missing value gives the empty text.
    return ReadRegString(key, valueName, "", IsRegistry64View());
}

using FolderGetter = std::string (*)();

// The value macros: replaced wherever they occur, without suffix.
struct ValueMacro {
    const char* macro;
    FolderGetter value;
};

struct HostMacro {
    const char* macro;
    const char* key;
};

// Folder macros that take the caller's suffix by the suffix rule.
struct FolderMacro {
    const char* macro;
    FolderGetter folder;
};

// The same for the folders whose getter takes withSlash; they are read without it.
struct SlashFolderMacro {
    const char* macro;
    std::string (*folder)(bool withSlash);
};

// The drive macros: the first three (drive) or two (disk) characters of a folder.
struct DriveMacro {
    const char* macro;
    FolderGetter folder;
    size_t length;
};

std::string RequiredMegabytes()
{
    return FloatToFixed(static_cast<double>(GetRequiredSpace(2)), 0, false);
}

// Each getter runs only when its macro occurs, as ReplaceValues checks first.
const ValueMacro kValueMacros[] = {
    {"<LoggedUserName>", GetLoggedUserName},
    {"<UserName>", GetRegisteredOwner},
    {"<CompanyName>", GetRegisteredOrganization},
    {"<ComputerName>", GetLocalComputerName},
    {"<CurrentDomainName>", GetCurrentDomainName},
    {"<LastExecutableExitCode>", [] { return std::to_string(GetLastExecutableExitCode()); }},
    {"<ReqFreeDiskSpaceMB>", RequiredMegabytes},
};

// Each key goes to QueryHostValue, which answers the empty text for every key, so each of these
// macros that occurs is removed.
const HostMacro kHostMacros[] = {
    {"<EnteredUserName>", "UserName"},
    {"<EnteredCompanyName>", "CompanyName"},
    {"<EnteredSerialNum>", "SerialNum"},
    {"<EnteredStartProgramMenu>", "EnteredStartProgramMenu"},
    {"<VendorCompanyName>", "VendorCompanyName"},
    {"<ProjectName>", "ProjectName"},
    {"<ProgramDescriptiveName>", "ProgramDescriptiveName"},
    {"<ProgramVersion>", "ProgramVersion"},
    {"<SelectedLanguage>", "SelectedLanguage"},
};

std::string WindowsDir()
{
    return GetWindowsDir(false);
}

std::string SystemDir()
{
    return GetSystemDir(false);
}

// The product folders, then the Windows folders (before "<InstallDir>" and the rest).
const FolderMacro kInstallFolderMacros[] = {
    {"<Application Folder>", GetInstallDir},
    {"<Common Folder>", GetInstallCommonDir},
    {"<Auxiliary Folder>", GetInstallAuxDir},
    {"<Windows Directory>", WindowsDir},
    {"<System Directory>", SystemDir},
    {"<System16 Directory>", GetSystem16Dir},
};

const FolderMacro kInstallDirMacros[] = {
    {"<InstallDir>", GetInstallDir},
    {"<InstallCommonDir>", GetInstallCommonDir},
    {"<InstallAuxDir>", GetInstallAuxDir},
};

// "<WinSysDir>" and "<WinSys32Dir>" both give the system folder.
const FolderMacro kWindowsDirMacros[] = {
    {"<WinDir>", WindowsDir},
    {"<WinSysDir>", SystemDir},
    {"<WinSys32Dir>", SystemDir},
    {"<WinSys16Dir>", GetSystem16Dir},
};

// Length 3 keeps the drive with its backslash, length 2 the letter and colon; a shorter folder is
// taken whole.
const DriveMacro kDriveMacros[] = {
    {"<InstallDrive>", GetInstallDir, 3},
    {"<WinDrive>", WindowsDir, 3},
    {"<WinSysDrive>", SystemDir, 3},
    {"<OriginDrive>", GetOriginDir, 3},
    {"<InstallDisk>", GetInstallDir, 2},
    {"<WinDisk>", WindowsDir, 2},
    {"<WinSysDisk>", SystemDir, 2},
    {"<OriginDisk>", GetOriginDir, 2},
};

const FolderMacro kSystemFolderMacros[] = {
    {"<StartMenuDir>", GetStartMenuDir},
    {"<ProgramFilesDir>", GetProgramFilesDir},
    {"<CommonFilesDir>", GetCommonFilesDir},
    {"<FontDir>", GetFontsDir},
    {"<SrcDir>", [] { return GetExeDir(false); }},
    {"<OriginDir>", GetOriginDir},
    {"<TempDir>", [] { return GetTempDir(false); }},
};

const SlashFolderMacro kSpecialFolderMacros[] = {
    {"<UserDir>", GetUserDir},
    {"<UserAppDataDir>", GetUserAppDataDir},
    {"<UserLocalAppDataDir>", GetUserLocalAppDataDir},
    {"<MyDocumentsDir>", GetMyDocumentsDir},
    {"<UserStartMenuDir>", GetUserStartMenuDir},
    {"<UserStartProgramMenuDir>", GetUserStartProgramMenuDir},
    {"<UserDesktopDir>", GetUserDesktopDir},
    {"<DocumentsAndSettingsDir>", GetDocumentsAndSettingsDir},
    {"<AllUsersDir>", GetAllUsersDir},
    {"<AllUsersAppDataDir>", GetAllUsersAppDataDir},
    {"<AllUsersDocumentsDir>", GetAllUsersDocumentsDir},
    {"<AllUsersStartMenuDir>", GetAllUsersStartMenuDir},
    {"<AllUsersStartProgramMenuDir>", GetAllUsersStartProgramMenuDir},
    {"<AllUsersDesktopDir>", GetAllUsersDesktopDir},
};

// Each value is asked for only when its macro occurs.
void ReplaceValues(std::string& text, std::span<const ValueMacro> macros)
{
    for (const ValueMacro& m : macros)
        if (Holds(text, m.macro))
            ReplaceMacro(text, m.macro, m.value());
}

void ReplaceDrives(std::string& text)
{
    // Drive values are inserted everywhere without the suffix rule.
    for (const DriveMacro& m : kDriveMacros)
        if (Holds(text, m.macro))
            ReplaceMacro(text, m.macro, m.folder().substr(0, m.length));
}

// One folder macro by the suffix rule.
[[gnu::noinline]] void ReplaceFolder(std::string& text, const char* macro, const std::string& folder,
                                     const std::string& suffix)
{
    text = ReplaceDirMacro(text, macro, folder, suffix);
}

void ReplaceFolders(std::string& text, std::span<const FolderMacro> macros, const std::string& suffix)
{
    for (const FolderMacro& m : macros)
        if (Holds(text, m.macro))
            ReplaceFolder(text, m.macro, m.folder(), suffix);
}

void ReplaceSlashFolders(std::string& text, const std::string& suffix)
{
    for (const SlashFolderMacro& m : kSpecialFolderMacros)
        if (Holds(text, m.macro))
            ReplaceFolder(text, m.macro, m.folder(false), suffix);
}

void RemoveMacro(std::string& text, const char* macro)
{
    if (Holds(text, macro))
        ReplaceMacro(text, macro, "");
}

// The folder macros, in their order; valuesDone is the text before them.
std::string ExpandFolderMacros(std::string text, const std::string& valuesDone, const std::string& suffix)
{
    text = ReplaceHostMacro(text, "<UnInstallExePath>", "UnInstallExePath");
    if (Holds(text, "<RunTimeDir_"))
        for (int n = 1; n <= 8; ++n) {
            char macro[] = "<RunTimeDir_0>";
            // Offset 12 is the digit of "<RunTimeDir_0>", so "<RunTimeDir_1>" to "<RunTimeDir_8>"
            // are tried and any other digit stays in the text.
            macro[12] = static_cast<char>('0' + n);
            if (Holds(text, macro))
                ReplaceFolder(text, macro, GetRunTimeDir(n), suffix);
        }
    // The long names go first so that the check below can see a change; any change since
    // valuesDone, also one from the uninstaller path, a run-time folder or a Windows folder,
    // removes the short product names instead of expanding them.
    ReplaceFolders(text, kInstallFolderMacros, suffix);
    // A text that named the product folders by their long names drops the short ones.
    if (text != valuesDone)
        for (const FolderMacro& m : kInstallDirMacros)
            RemoveMacro(text, m.macro);
    // "<AbsoluteDir>" is always removed, with no value.
    RemoveMacro(text, "<AbsoluteDir>");
    ReplaceFolders(text, kInstallDirMacros, suffix);
    ReplaceFolders(text, kWindowsDirMacros, suffix);
    ReplaceDrives(text);
    ReplaceFolders(text, kSystemFolderMacros, suffix);
    // ExpandServiceDir falls back to the program's folder when the service list has no item that
    // matches.
    if (Holds(text, "<ServiceDir>"))
        text = ExpandServiceDir(text, suffix, g_common.serviceList);
    ReplaceSlashFolders(text, suffix);
    return text;
}

} // namespace

// ---- Installation folders, origin and system folders ----

void SetInstallFolders(const std::string& installDir, const std::string& commonDir, const std::string& auxDir)
{
    // Kept as given: no backslash is added or removed, and the folder macros insert them as they
    // are.
    g_common.installDir = installDir;
    g_common.commonDir = commonDir;
    g_common.auxDir = auxDir;
}

std::string GetInstallDir()
{
    return g_common.installDir;
}

std::string GetInstallCommonDir()
{
    return g_common.commonDir;
}

std::string GetInstallAuxDir()
{
    return g_common.auxDir;
}

std::string GetOriginExe()
{
    if (g_common.originExe.empty())
        g_common.originExe = GetSwitchValue("/OriginExe", "");
    return g_common.originExe.empty() ? GetExeName(false) : g_common.originExe;
}

std::string GetOriginDir()
{
    if (g_common.originDir.empty())
        g_common.originDir = RemoveTrailingBackslash(FolderPart(GetOriginExe()));
    return g_common.originDir.empty() ? GetExeDir(false) : g_common.originDir;
}

std::string GetSystem16Dir()
{
    const std::string system = GetSystemDir(false);
    // The last "32" of the system folder is dropped, so "...\System32" gives "...\System" when
    // that exists; next comes the Windows folder's "System", and last the system folder itself.
    const size_t at = system.rfind("32");
    if (at != std::string::npos) {
        std::string without32 = system;
        without32.erase(at, 2);
        if (IsExistingFolder(without32))
            return without32;
    }
    const std::string windowsSystem = GetWindowsDir(true) + "System";
    return IsExistingFolder(windowsSystem) ? windowsSystem : system;
}

std::string GetFontsDir()
{
    const std::string fonts = ReadRegFolder(kUserShellFoldersKey, "Fonts");
    // The registry value counts only when it names an existing folder.
    return IsExistingFolder(fonts) ? fonts : GetWindowsDir(true) + "Fonts";
}

std::string GetProgramFilesDir()
{
    return ReadRegFolder(kWindowsVersionKey, "ProgramFilesDir");
}

std::string GetCommonFilesDir()
{
    return ReadRegFolder(kWindowsVersionKey, "CommonFilesDir");
}

std::string GetStartMenuDir()
{
    return ReadRegFolder(kUserShellFoldersKey, "Start Menu");
}

// ---- Seconds and required space ----

int64_t DateTimeToSeconds(double dateTime)
{
    // Date-time values count days, so 1.0 is 86400 seconds; long double keeps the fraction of a
    // second for the rounding.
    const long double seconds = static_cast<long double>(dateTime) * 24 * 60 * 60;
    long double whole = std::floor(seconds);
    const long double fraction = seconds - whole;
    // Halves round to even: 0.5 s gives 0, 1.5 s gives 2, and -0.5 s gives 0 because floor gives
    // -1, which is odd.
    if (fraction > 0.5L || (fraction == 0.5L && std::fmod(whole, 2.0L) != 0))
        whole += 1;
    return static_cast<int64_t>(whole);
}

int64_t GetNowSeconds()
{
    return DateTimeToSeconds(NowAsDateTime());
}

long double GetRequiredSpace(int unit)
{
    // Unit 1 answers kilobytes, 2 megabytes, any other value bytes.
    switch (unit) {
    case 1:
        return g_common.requiredSpace / 1024;
    case 2:
        return g_common.requiredSpace / 1048576;
    default:
        return g_common.requiredSpace;
    }
}

// ---- Internal steps ----

std::string BracketMacroName(const std::string& name)
{
    // "Name" and "<Name>" both give "<Name>": brackets are added, then a doubled bracket left by
    // an already bracketed name is reduced to one.
    return ReplaceText(ReplaceText(Concat({"<", name, ">"}), "<<", "<"), ">>", ">");
}

std::string LookupUserMacro(const std::string& userMacros, const std::string& token, const std::string& def)
{
    return SUB::GetValue(userMacros, BracketMacroName(token), def, "", false, true);
}

std::string ExpandUserMacros(const std::string& text, const std::string& userMacros)
{
    std::string result = text;
    size_t pos = 0;
    for (;;) {
        const size_t open = result.find('<', pos);
        if (open == std::string::npos)
            break;
        // A token runs from "<" to the first ">" after it, so "<a<b>" is one token; a "<" with no
        // later ">" is stepped over.
        const size_t close = result.find('>', open);
        if (close == std::string::npos) {
            pos = open + 1;
            continue;
        }
        const std::string token = result.substr(open, close - open + 1);
        // The token is passed as its own default, so an unknown macro stays for the later steps.
        const std::string value = LookupUserMacro(userMacros, token, token);
        result.replace(open, token.size(), value);
        // Scanning resumes after the inserted value, so a value that holds "<...>" is not expanded
        // again and cannot repeat without end.
        pos = open + value.size();
    }
    return result;
}

std::string QueryHostValue(const std::string&)
{
    // Answers the empty text for every key.
    return std::string();
}

int64_t CountWholeDays(double dateTime)
{
    // Whole days from kDaysTo2000, counted positive on both sides and truncated: 36527.75 gives 1,
    // and 36524.5 gives 1 as well.
    return static_cast<int64_t>(std::fabs(dateTime - kDaysTo2000));
}

std::string FormatDateCode(char code, double dateTime)
{
    if (code == '0')
        return std::to_string(CountWholeDays(dateTime));
    const char* pattern = DatePattern(code);
    if (!pattern)
        return std::string();
    // The base library's time stamp decodes the value: "dd-mm-yyyy HH:NN:SS" (the year may be longer).
    const std::string stamp = FormatTimestampSep(true, dateTime, '-', ':');
    const size_t blank = stamp.find(' ');
    // The year runs from offset 6 to the blank, so a year longer than four digits is kept whole;
    // "y" takes its last two digits.
    const std::string year = stamp.substr(6, blank - 6);
    std::string text;
    for (; *pattern; ++pattern) {
        switch (*pattern) {
        case 'D':
            text.append(stamp, 0, 2);
            break;
        case 'M':
            text.append(stamp, 3, 2);
            break;
        case 'N':
            // The month digits at offsets 3 and 4 choose the name; digits that do not parse give 0
            // and so no name.
            text += LongMonthName(static_cast<int>(TextToInt64Def(stamp.substr(3, 2), 0)));
            break;
        case 'Y':
            text += year;
            break;
        case 'y':
            text.append(year, year.size() - 2);
            break;
        case 'T':
            text.append(stamp, blank + 1);
            break;
        case '/':
            text += LocaleDateSeparator();
            break;
        default:
            text += *pattern;
        }
    }
    return text;
}

std::string ExpandDateMacro(const std::string& text, double dateTime)
{
    const std::string macro = "<Date=";
    const int at = PosNoCase(macro, text);
    if (at == 0)
        return text;
    const size_t codeAt = static_cast<size_t>(at - 1) + macro.size();
    // Needs the code character and some ">" after it; otherwise the text is unchanged. Only the
    // first "<Date=" is expanded.
    if (codeAt >= text.size() || text.find('>', codeAt) == std::string::npos)
        return text;
    const char code = text[codeAt];
    // Codes other than "#" and "0" to "7" leave the text unchanged.
    if (code != '#' && (code < '0' || code > '7'))
        return text;
    std::string result = text;
    // Replaces "<Date=", the code and the one character after it, which is the ">" in a macro such
    // as "<Date=6>", eight characters.
    result.replace(static_cast<size_t>(at - 1), macro.size() + 2, FormatDateCode(code, dateTime));
    return result;
}

std::string ReplaceDirMacro(const std::string& text, const std::string& macro, const std::string& folder,
                            const std::string& suffix)
{
    // An empty macro would match at every position without end, so it is refused.
    if (macro.empty())
        return text;
    std::string result;
    size_t from = 0;
    // Searches run over the original text and resume right after the previous match (from + 1 as a
    // 1-based position is index from), so inserted folders are never searched again.
    for (int at = PosNoCase(macro, text); at > 0; at = PosFromNoCase(macro, text, static_cast<int>(from) + 1)) {
        const size_t start = static_cast<size_t>(at - 1);
        const size_t end = start + macro.size();
        result.append(text, from, start - from);
        result += folder;
        // With folder "C:\W" and suffix "\", "<WinDir>\a;<WinDir>" becomes "C:\W\\a;C:\W", the
        // second match taking no suffix because it ends the text.
        if (!DropsSuffixAt(text, end))
            result += suffix;
        from = end;
    }
    result.append(text, from, std::string::npos);
    return result;
}

std::string ReplaceHostMacro(const std::string& text, std::string_view macro, std::string_view key)
{
    return Holds(text, macro) ? ReplaceAllNoCase(text, macro, QueryHostValue(std::string(key))) : text;
}

std::string ExpandServiceDir(const std::string& text, const std::string& suffix, const std::string& serviceList)
{
    const std::string macro = "<ServiceDir>";
    // This is the answer unless a listed service matches below.
    std::string result = ReplaceDirMacro(text, macro, GetExeDir(false), suffix);
    // A list of two characters or fewer holds no item.
    if (serviceList.size() <= 2)
        return result;
    const int count = SUB::Count(serviceList);
    for (int i = 0; i < count; ++i) {
        const std::string path = ReplaceText(SUB::GetItem(serviceList, i, ""), "\\\\", "\\");
        const std::string expanded = ReplaceText(ReplaceDirMacro(text, macro, FolderPart(path), suffix), "\\\\", "\\");
        // With "<ServiceDir>\svc.exe" and service "C:\S\svc.exe", the folder "C:\S" gives
        // "C:\S\\svc.exe", reduced to "C:\S\svc.exe", which holds the path and wins; the first
        // such service is taken.
        if (PosNoCase(path, expanded) > 0)
            return expanded;
    }
    return result;
}

std::string ExpandRelativePaths(const std::string& text)
{
    // Only texts with "\.." or "..\" go on, which also makes the text non-empty for front().
    if (!HoldsRelativePart(text))
        return text;
    const char delimiter = text.front();
    // A text that starts with "," or "|" is read as a list and rebuilt with the delimiter before
    // and after each item; only items with a relative part are resolved.
    if ((delimiter == ',' || delimiter == '|') && SUB::Count(text) >= 1) {
        std::string result(1, delimiter);
        const int count = SUB::Count(text);
        for (int i = 0; i < count; ++i) {
            const std::string item = SUB::GetItem(text, i, "");
            result += HoldsRelativePart(item) ? FullPathOf(item) : item;
            result += delimiter;
        }
        return result;
    }
    // Any other text is resolved as one path against the current folder.
    return FullPathOf(text);
}

// ---- The expansion ----

std::string ExpandMacros(const std::string& text, const std::string& dirSuffix, bool expandRelative,
                         bool userMacros, bool expandFolders)
{
    std::string result = text;
    // Without any "<" the macro steps are skipped, though relative paths are still resolved when
    // asked.
    if (text.find('<') != std::string::npos) {
        std::string work = text;
        // User macros go first so that their values can hold the built-in macros that follow; the
        // date, values and host values come before the folders.
        if (userMacros)
            work = ExpandUserMacros(work, g_common.userMacros);
        if (Holds(work, "<Date="))
            work = ExpandDateMacro(work, NowAsDateTime());
        ReplaceValues(work, kValueMacros);
        for (const HostMacro& m : kHostMacros)
            work = ReplaceHostMacro(work, m.macro, m.key);
        // result keeps the text before the folder step, so CollapseBackslashes runs only when a
        // folder macro changed something, and texts without folders keep their backslashes.
        result = work;
        if (expandFolders) {
            work = ExpandFolderMacros(work, result, dirSuffix);
            if (work != result)
                result = CollapseBackslashes(work);
        }
    }
    return expandRelative ? ExpandRelativePaths(result) : result;
}
