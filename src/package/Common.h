// Common: the installation macros. Texts that name files and folders of an installed product may hold
// macros in angle brackets ("<Application Folder>\app.exe", "<WinDir>"); ExpandMacros turns them into
// user and computer names, dates, the product's three installation folders, Windows, special and
// run-time folders. The module also keeps those three folders and makes the seconds timestamp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// text with its macros expanded. Macros match in any letter case; one that is not known stays as it
// is. Folder macros get dirSuffix unless they end the text or stand before a blank or a list
// delimiter. userMacros: look tokens up in the user-macro list; expandFolders: expand the folder
// macros (the value macros always are); expandRelative: resolve "..\" and "\.." against the current
// folder, in each item of a list or in the whole text. Only the values whose macros occur are asked
// for, so that no special folder is made by the shell for an expansion that does not name it.
std::string ExpandMacros(const std::string& text, const std::string& dirSuffix, bool expandRelative,
                         bool userMacros, bool expandFolders);

// The installed product's folders, which "<Application Folder>", "<Common Folder>",
// "<Auxiliary Folder>" and "<InstallDir>" ... name; kept until the next call.
void SetInstallFolders(const std::string& installDir, const std::string& commonDir, const std::string& auxDir);
std::string GetInstallDir();
std::string GetInstallCommonDir();
std::string GetInstallAuxDir();

// The seconds timestamp of now: the local date-time value (days since 30 December 1899) in seconds,
// rounded to the nearest whole number, halves to the even one.
int64_t GetNowSeconds();
int64_t DateTimeToSeconds(double dateTime);
// The disk space the installation needs, in bytes (unit 0), kilobytes (1) or megabytes (2). Nothing
// in this program sets it: 0.
long double GetRequiredSpace(int unit);

// The program that started this one: the value of "/OriginExe=", else this program's path; and its
// folder without trailing "\", else this program's folder. Both are kept once they are known.
std::string GetOriginExe();
std::string GetOriginDir();
// The 16-bit system folder: the system folder without its last "32" when that exists, else the
// Windows folder's "System" when that exists, else the system folder.
std::string GetSystem16Dir();
// The "Fonts" shell folder of the user when it exists, else the Windows folder's "Fonts".
std::string GetFontsDir();
// Registry folder values, empty when missing: "ProgramFilesDir" and "CommonFilesDir" of the Windows
// version key, "Start Menu" of the user's shell folders.
std::string GetProgramFilesDir();
std::string GetCommonFilesDir();
std::string GetStartMenuDir();

// ---- Internal steps, open to the tests ----

// "<" + name + ">", then every "<<" made "<" and every ">>" made ">".
std::string BracketMacroName(const std::string& name);
// The value of the item of userMacros (a delimited list of "<name>=value") whose name is the
// token's; def when there is none.
std::string LookupUserMacro(const std::string& userMacros, const std::string& token, const std::string& def);
// Every "<...>" token of text replaced by its user macro (or left as it is), scanning on after each
// inserted value.
std::string ExpandUserMacros(const std::string& text, const std::string& userMacros);
// The answer of the host for a key: empty, since no host answers in this program.
std::string QueryHostValue(const std::string& key);

// Whole days between midnight of 1 January 2000 and dateTime.
int64_t CountWholeDays(double dateTime);
// The text of a date code at dateTime: "#" dd/mmmm/yyyy (the locale's date separator and month name),
// "0" CountWholeDays, "1" dd-mm-yy, "2" mm-dd-yy, "3" yy-mm-dd, "4" dd-mm-yyyy, "5" mm-dd-yyyy,
// "6" yyyy-mm-dd, "7" yyyy-mm-dd hh:nn:ss. Empty for any other code.
std::string FormatDateCode(char code, double dateTime);
// The first "<Date=" with a known code and a ">" after it: its eight characters replaced by the date
// text at dateTime. Any other text stays as it is.
std::string ExpandDateMacro(const std::string& text, double dateTime);

// Every occurrence of macro replaced by folder + suffix. The suffix is left out where the occurrence
// ends the text, stands before a blank, or stands before a character that is both the first and the
// last character of the text and neither "<" nor a letter (a list delimiter). Decided per occurrence.
std::string ReplaceDirMacro(const std::string& text, const std::string& macro, const std::string& folder,
                            const std::string& suffix);
// Every occurrence of macro replaced by QueryHostValue(key).
std::string ReplaceHostMacro(const std::string& text, std::string_view macro, std::string_view key);
// "<ServiceDir>" as the folder of the first service in serviceList (a delimited list of paths) that
// the expanded text then names, else as the running program's folder.
std::string ExpandServiceDir(const std::string& text, const std::string& suffix, const std::string& serviceList);
// "\.." and "..\" resolved to full paths: in each item of a list that starts with "," or "|", or in
// the whole text.
std::string ExpandRelativePaths(const std::string& text);
