// LangRes0: texts from the per-language INI file below the program's folder
// (HELP\English\Kirvan.language.ini, section "STRINGS").
#pragma once

#include <string>

// The program's folder + "HELP\English\Kirvan.language.ini" (it need not exist).
std::string GetLanguageIniPath();
// A value of the language file with one "|" removed at each end when it has one at both; an empty
// value, or none, gives def.
std::string ReadLanguageIni(const std::string& section, const std::string& key, const std::string& def);
// ReadLanguageIni("STRINGS", key, def) when the language file exists, else def.
std::string GetLangString(const std::string& key, const std::string& def);
// GetLangString with every "<?>" (exact case) replaced by argument.
std::string GetLangStringArg(const std::string& key, const std::string& def, const std::string& argument);
