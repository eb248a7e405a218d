// KWriteln: small routines that write formatted debug lines through the debug device.
#include "KWriteln.h"

#include "KDebug.h"

void WritelnText(std::string_view text) noexcept
{
    DebugWriteLine(text);
}

void WritelnParts(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                  std::string_view e) noexcept
{
    DebugWriteLineParts({a, b, c, d, e});
}

void WritelnKeyValue(std::string_view key, std::string_view value) noexcept
{
    DebugWriteLineParts({"[", key, "]  [", value, "]"});
}
