// Utils, command line: the program's arguments and their switches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Command line. GetCmdLineArgs is the process command line without the program's own path; the switch
// routines read it anew on every call. The "...Of" forms work on a given command line or argument text.
std::string GetCmdLineArgs();
std::string CmdLineArgsOf(const std::string& commandLine, const std::string& exePath);
// " " + args without quotes, every blank followed by prefix made a delimiter, enclosed in delimiters.
std::string BuildSwitchList(char prefix, char delimiter);
std::string SwitchListOf(const std::string& args, char prefix, char delimiter);
// The value of "/NAME=" (or "-NAME="), letter case ignored, quotes removed, trimmed; it runs to the next
// blank followed by the prefix. The first occurrence counts; an absent switch gives def.
std::string GetSwitchValue(std::string_view switchName, std::string_view def);
std::string SwitchValueOf(const std::string& args, std::string_view switchName, std::string_view def);
int64_t GetSwitchInt64(std::string_view switchName, int64_t def);
int64_t SwitchInt64Of(const std::string& args, std::string_view switchName, int64_t def);
// True when the switch, followed by a blank, stands anywhere in the arguments (letter case ignored).
bool HasSwitch(std::string_view switchName);
bool HasSwitchIn(const std::string& args, std::string_view switchName);
