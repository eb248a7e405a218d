// Test tool: prints what the package reader makes of a file (trailer, info strings, getters,
// checksum verdict). Not part of the product.
//   wine build/tests/PackInfo.exe FILE
#include <cstdio>
#include <string>

#include "PackX.h"
#include "SLangId.h"
#include "Utils.h"

namespace {

const char* YesNo(bool value)
{
    return value ? "yes" : "no";
}

// Bytes below 32 and above 126 as \xNN, so that the lines stay readable.
std::string Visible(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        // Printable ASCII from 32 to 126 passes through unchanged. Every other byte, including 127
        // and all bytes above it, becomes a four-character escape such as \x0A for a line feed,
        // which fits in buf together with the terminator.
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit codes are 2 for a wrong argument count, 1 when the file has no package magic, and 0
    // after the full report, whatever the checksum verdict turns out to be.
    if (argc != 2) {
        std::printf("usage: PackInfo FILE\n");
        return 2;
    }
    const std::string path = argv[1];
    const TGFileInfo info(path);
    const PackageTrailer& h = info.Header;
    std::printf("File:             %s\n", path.c_str());
    std::printf("Program file:     %s\n", YesNo(IsPEFile(path, INVALID_HANDLE_VALUE)));
    // Every later line reads trailer fields, so the report stops after the program-file line when
    // the magic does not match.
    if (h.Magic != kPackageMagic) {
        std::printf("Package:          none\n");
        return 1;
    }
    const uint32_t sum = ComputePackageChecksum(path, h.TrailerLength);
    std::printf("Trailer:          version %u, %u info strings, %u files, length %u\n", h.Version,
                h.InfoCount, h.FilesCount, h.TrailerLength);
    std::printf("First file at:    %u\n", h.DataOffset);
    // The verdict is "passes" when the two sums match, or when either the stored or the computed
    // sum equals kChecksumPassValue. For example, a stored value equal to kChecksumPassValue
    // passes whatever the file's contents give.
    std::printf("Checksum:         stored %u, computed %u: %s\n", h.Checksum, sum,
                (sum == h.Checksum || sum == kChecksumPassValue || h.Checksum == kChecksumPassValue) ? "passes"
                                                                                                 : "FAILS");
    // The stored figure SpaceNeeded[0] is printed next to the result of GetSpaceNeeded for this
    // path, which %.0f rounds to whole units.
    std::printf("Space needed:     exact %u, on this drive %.0f\n", h.SpaceNeeded[0], info.GetSpaceNeeded(path));
    std::printf("Flags:            temp note %s, more volumes %s, spanned CD %s, busy bar %s, log file %s\n",
                YesNo(info.GetTempNoteFlag()), YesNo(GetHeaderMoreVolumes(h)), YesNo(info.GetSpanCD()),
                YesNo(info.GetShowBusyBar()), YesNo(info.GetFileLogOn()));
    std::printf("Kind:             web setup %s, confirm download %s, has agent %s, is agent %s\n",
                YesNo(info.GetIsWebSetup()), YesNo(info.GetConfirmDownload()), YesNo(info.GetHasAUAgent()),
                YesNo(info.GetIsAUAgent()));
    std::printf("Update info:      %s\n", Visible(info.UpdateInfo).c_str());
    std::printf("  info file:      %s (settings file %s) at %s\n", info.GetInfoFileName().c_str(),
                info.GetOriginalFileName().c_str(), info.GetInfoBaseURL().c_str());
    std::printf("  agent:          %s, silent %s\n", info.GetAgentExeName().c_str(), YesNo(info.GetSilentFlag()));
    std::printf("  update token:   %s\n", Visible(info.GetUpdateToken(true)).c_str());
    // The web setup lines appear only when the trailer counts three or more info strings; with
    // fewer, WebSetupInfo and its getters are not printed.
    if (info.Header.InfoCount >= 3) {
        std::printf("Web setup info:   %s\n", Visible(info.WebSetupInfo).c_str());
        std::printf("  setup file:     %s%s, %s bytes, no local copy %s\n", info.GetSetupSourceURL().c_str(),
                    info.GetSetupFileName().c_str(), info.GetSetupFileSize().c_str(), YesNo(info.GetNoLocalCopy()));
        std::printf("  setup token:    %s\n", Visible(info.GetSetupToken(true)).c_str());
    }
    // The language table and the s1 text go through Visible as well, so control bytes in them
    // cannot break the one-line layout.
    std::printf("Language table:   %s\n", Visible(info.LangTexts).c_str());
    std::printf("  system language %s: s1 = %s, font %s %d, charset %d\n", GetSystemLanguageName().c_str(),
                Visible(info.GetLangText("s1", "(default)")).c_str(), info.GetFontName().c_str(),
                info.GetFontSize(), info.GetCharset());
    return 0;
}
