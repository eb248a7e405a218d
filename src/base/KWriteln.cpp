// KWriteln: small routines that write formatted debug lines through the debug device.
#include "KWriteln.h"

#include "KDebug.h"

void WritelnText(const std::string& text)
{
    DebugWriteLine(text);
}

void WritelnParts(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                  const std::string& e)
{
    DebugWriteLine(a + b + c + d + e);
}

void WritelnKeyValue(const std::string& key, const std::string& value)
{
    DebugWriteLine("[" + key + "]  [" + value + "]");
}
