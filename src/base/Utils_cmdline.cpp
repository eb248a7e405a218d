// Utils, command line: the program's arguments and their switches (see Utils_cmdline.h).
#include "Utils_cmdline.h"

#include <windows.h>

#include <algorithm>

#include "KSUB.h"
#include "Utils_paths.h"
#include "Utils_text.h"

namespace {

// What follows the first token by the rule Windows itself uses for the program name: a token that
// begins with a quote runs to the closing quote, any other to the first blank or tab.
std::string AfterFirstToken(const std::string& commandLine)
{
    size_t i = commandLine.find_first_not_of(" \t");
    if (i == std::string::npos)
        return std::string();
    if (commandLine[i] == '"') {
        const size_t close = commandLine.find('"', i + 1);
        return close == std::string::npos ? std::string() : commandLine.substr(close + 1);
    }
    const size_t blank = commandLine.find_first_of(" \t", i);
    return blank == std::string::npos ? std::string() : commandLine.substr(blank);
}

} // namespace

std::string CmdLineArgsOf(const std::string& commandLine, const std::string& exePath)
{
    // The program's copies are started with unquoted paths that hold blanks, so the program's name is
    // looked for first; only when it is not there does the first token go by the system's own rule
    // (a short 8.3 path, or a name given without ".exe").
    const std::string name = ExtractFileName(exePath);
    std::string rest;
    bool byName = false;
    int p = 0;
    if (!name.empty() && (p = PosNoCase(name + '"', commandLine)) > 0) {
        rest = commandLine.substr(static_cast<size_t>(p - 1) + name.size() + 1);
        byName = true;
    } else if (!name.empty() && (p = PosNoCase(name, commandLine)) > 0) {
        rest = commandLine.substr(static_cast<size_t>(p - 1) + name.size());
        byName = true;
    } else if (!exePath.empty() && (p = PosNoCase(exePath, commandLine)) > 0) {
        rest = commandLine.substr(0, static_cast<size_t>(p - 1)) +
               commandLine.substr(static_cast<size_t>(p - 1) + exePath.size());
    } else {
        rest = AfterFirstToken(commandLine);
    }
    rest = TrimText(rest);
    if (byName && rest.size() == 1)
        rest.clear();
    return rest;
}

std::string GetCmdLineArgs()
{
    const char* commandLine = GetCommandLineA();
    return CmdLineArgsOf(commandLine ? commandLine : "", GetExeName(false));
}

std::string SwitchListOf(const std::string& args, char prefix, char delimiter)
{
    std::string text = " " + args;
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    const char blankAndPrefix[] = {' ', prefix};
    text = ReplaceAll(text, std::string_view(blankAndPrefix, 2), std::string_view(&delimiter, 1));
    return delimiter + text + delimiter;
}

std::string BuildSwitchList(char prefix, char delimiter)
{
    return SwitchListOf(GetCmdLineArgs(), prefix, delimiter);
}

std::string SwitchValueOf(const std::string& args, std::string_view switchName, std::string_view def)
{
    std::string key = TrimText(std::string(switchName));
    if (key.empty())
        return std::string(def);
    const char prefix = key[0] == '-' ? '-' : '/';
    key.erase(std::remove(key.begin(), key.end(), prefix), key.end());
    if (key.empty())
        return std::string(def);
    const std::string list = SwitchListOf(args, prefix, '\x01');
    return TrimText(SUB::GetValue(list, key, def, "", true, true));
}

std::string GetSwitchValue(std::string_view switchName, std::string_view def)
{
    return SwitchValueOf(GetCmdLineArgs(), switchName, def);
}

int64_t SwitchInt64Of(const std::string& args, std::string_view switchName, int64_t def)
{
    return TextToInt64Def(SwitchValueOf(args, switchName, ""), def);
}

int64_t GetSwitchInt64(std::string_view switchName, int64_t def)
{
    return SwitchInt64Of(GetCmdLineArgs(), switchName, def);
}

bool HasSwitchIn(const std::string& args, std::string_view switchName)
{
    const std::string key = TrimText(std::string(switchName));
    return !key.empty() && PosNoCase(Concat({key, " "}), Concat({args, " "})) > 0;
}

bool HasSwitch(std::string_view switchName)
{
    return HasSwitchIn(GetCmdLineArgs(), switchName);
}
