// KWriteln: small routines that write formatted debug lines through the debug device.
#pragma once

#include <string>
#include <string_view>

void WritelnText(std::string_view text) noexcept;
void WritelnParts(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                  std::string_view e) noexcept;
void WritelnKeyValue(std::string_view key, std::string_view value) noexcept;
