// Utils, version resources: the file and product versions of program files.
#pragma once

#include <string>

// File and product version of a program file (the own file when fileName is empty) as "a.b.c.d",
// normalised by NormalizeVersion when padWidth > 1 or partCount < 4. Empty without version information.
std::string GetExeVersion(const std::string& fileName, int padWidth, int partCount);
std::string GetProductVersion(const std::string& fileName, int padWidth, int partCount);
std::string GetKernel32ProductVersion();
