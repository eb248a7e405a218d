// LangRes0: texts from the per-language INI file (see LangRes0.h).
#include "LangRes0.h"

#include "Files.h"
#include "Utils_paths.h"
#include "Utils_registry.h"
#include "Utils_text.h"

namespace {

// The language whose file is read; nothing in the program changes it.
const char* const kLanguageName = "English";
const char* const kLanguageFileName = "Kirvan.language.ini";

} // namespace

std::string GetLanguageIniPath()
{
    return Concat({GetExeDir(true), "HELP\\", kLanguageName, "\\", kLanguageFileName});
}

std::string ReadLanguageIni(const std::string& section, const std::string& key, const std::string& def)
{
    const std::string value = TrimChar(ReadIniString(GetLanguageIniPath(), section, key, ""), '|', false, true);
    return value.empty() ? def : value;
}

std::string GetLangString(const std::string& key, const std::string& def)
{
    if (!IsExistingFile(GetLanguageIniPath()))
        return def;
    return ReadLanguageIni("STRINGS", key, def);
}

std::string GetLangStringArg(const std::string& key, const std::string& def, const std::string& argument)
{
    return ReplaceAll(GetLangString(key, def), "<?>", argument);
}
