// Files: ejecting a CD. No CD drive exists here: the drive type is given to EjectCDWith, and the debug
// lines show which device it tried to open.
#include <gtest/gtest.h>

#include "DebugCapture.h"
#include "Files.h"

using testing_support::DebugCapture;

namespace {

UINT AllCdRom(const std::string&)
{
    return DRIVE_CDROM;
}

UINT AllFixed(const std::string&)
{
    return DRIVE_FIXED;
}

std::string g_askedRoot;
UINT RecordRoot(const std::string& root)
{
    g_askedRoot = root;
    return DRIVE_FIXED;
}

TEST(FilesEject, OtherDrivesAreNotOpened)
{
    DebugCapture viewer;
    EXPECT_FALSE(EjectCD(""));
    EXPECT_FALSE(EjectCD("C:\\Temp"));  // a fixed disk
    EXPECT_FALSE(EjectCDWith("e:\\x", AllFixed));
    EXPECT_FALSE(EjectCDWith("1:\\x", AllCdRom));
    EXPECT_FALSE(EjectCDWith("\\\\server\\share", AllCdRom));
    EXPECT_FALSE(viewer.Contains("EjectCD"));

    EXPECT_FALSE(EjectCDWith("e:\\setup\\disk2", RecordRoot));
    EXPECT_EQ(g_askedRoot, "E:\\");
}

TEST(FilesEject, CdDriveIsOpenedAsADevice)
{
    // Q: stands for a CD drive whose device cannot be opened here.
    ASSERT_FALSE(GetLogicalDrives() & (1u << ('Q' - 'A')));
    DebugCapture viewer;
    EXPECT_FALSE(EjectCDWith("q:\\x", AllCdRom));
    EXPECT_EQ(viewer.Lines(), (std::vector<std::string>{"EjectCD-2: \\\\.\\Q: -1", "EjectCD-3: \\\\.\\Q: -1"}));
}

} // namespace
