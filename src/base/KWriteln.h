// KWriteln: small routines that write formatted debug lines through the debug device.
#pragma once

#include <string>

void WritelnText(const std::string& text);
void WritelnParts(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                  const std::string& e);
void WritelnKeyValue(const std::string& key, const std::string& value);
