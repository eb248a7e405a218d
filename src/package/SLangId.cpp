// SLangId: upper-case language names of Windows primary language ids (see SLangId.h).
#include "SLangId.h"

#include "KSUB.h"
#include "Utils_numbers.h"
#include "Utils_text.h"

namespace {

// Mostly two-digit primary language ids; the last eight are full language ids, which a lookup only
// hits as part of their digits.
const char* const kLanguageTable =
    "|AFRIKAANS=54|ALBANIAN=28|ARABIC=01|BASQUE=45|BELARUSIAN=35|BULGARIAN=02|CATALAN=03|CHINESE=04"
    "|CROATIAN=26|CZECH=05|DANISH=06|DUTCH=19|ENGLISH=09|ESTONIAN=37|FAEROESE=56|FARSI=41|FINNISH=11"
    "|FRENCH=12|GERMAN=07|GREEK=08|HEBREW=13|HUNGARIAN=14|ICELANDIC=15|INDONESIAN=33|ITALIAN=16"
    "|JAPANESE=17|KOREAN=18|LATVIAN=38|LITHUANIAN=39|NORWEGIAN=20|POLISH=21|PORTUGUESE=22|ROMANIAN=24"
    "|RUSSIAN=25|SERBIAN=26|SLOVAK=27|SLOVENIAN=36|SPANISH=10|SWEDISH=29|THAI=30|TURKISH=31|UKRAINIAN=34"
    "|VIETNAMESE=42|CHINESE(SIMPLIFIED)=2052|CHINESE(TRADITIONAL)=1028|DUTCH(FLEMISH)=2067"
    "|DUTCH(STANDARD)=1043|PORTUGUESE(PORTUGAL)=2070|PORTUGUESE(BRAZIL)=1046|SERBIAN(LATIN)=2074"
    "|SERBIAN(CYRILIC)=3098|";

// Noted once, when the process starts.
const int g_systemLanguageId = PrimaryLanguageOfLocale(GetThreadLocale());

} // namespace

int PrimaryLanguageOfLocale(LCID locale)
{
    return locale == 0 ? 9 : static_cast<int>(locale & 0x3FF);
}

std::string GetLanguageName(int languageId)
{
    const std::string code = IntToStrPadded(languageId, 2);
    const std::string_view table = kLanguageTable;
    const int count = SUB::Count(table);
    for (int i = 0; i < count; ++i) {
        const std::string item = SUB::GetItem(table, i, {});
        if (item.find(code) != std::string::npos) {
            const size_t eq = item.find('=');
            if (eq != std::string::npos && eq > 0)
                return TrimText(item.substr(0, eq));
        }
    }
    return std::string();
}

std::string GetSystemLanguageName()
{
    return GetLanguageName(g_systemLanguageId);
}
