// SLangId: upper-case language names of Windows primary language ids, and the system's language.
#pragma once

#include <windows.h>

#include <string>

// The name of the first table entry whose code contains the id (at least two digits, zero-padded);
// empty when none does. 9 gives "ENGLISH", 7 "GERMAN", 26 "CROATIAN".
std::string GetLanguageName(int languageId);
// GetLanguageName of the primary language of the thread locale noted when the process started.
std::string GetSystemLanguageName();
// The primary language id of a locale id: its low 10 bits, or 9 (English) for locale 0.
int PrimaryLanguageOfLocale(LCID locale);
