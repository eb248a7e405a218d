// Files: tree searches and deletion on temporary trees (never the real drives), a deletion that a
// handler run by its waits enters again, names planted with the wide calls that the ANSI search gives
// back as paths out of the tree, the hold on a folder of the run's own, and a host-made tree with
// links that must be neither followed nor emptied.
#include <gtest/gtest.h>

#include <memory>

#include "Files.h"
#include "Handles.h"
#include "TestSupport.h"
#include "TestWindow.h"

using testing_support::CurrentFolder;
using testing_support::DirExists;
using testing_support::DriveRootTwins;
using testing_support::FileExists;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::TestWindow;
using testing_support::WriteBytes;

namespace {

// root\a\b\c\target.txt, root\x\target.txt\ (a folder), root\h\ (hidden) with hidden.txt,
// root\top.txt.
void MakeTree(const std::string& root)
{
    for (const char* sub : {"\\a", "\\a\\b", "\\a\\b\\c", "\\x", "\\x\\target.txt", "\\h"})
        ASSERT_TRUE(CreateDirectoryA((root + sub).c_str(), nullptr)) << sub;
    ASSERT_TRUE(WriteBytes(root + "\\a\\b\\c\\target.txt", "t"));
    ASSERT_TRUE(WriteBytes(root + "\\h\\hidden.txt", "h"));
    ASSERT_TRUE(WriteBytes(root + "\\top.txt", "top"));
    ASSERT_TRUE(SetFileAttributesA((root + "\\h").c_str(), FILE_ATTRIBUTE_HIDDEN));
}

int MissingDriveType()
{
    // A type that no drive of this system has, or -1.
    for (int type : {DRIVE_RAMDISK, DRIVE_REMOTE, DRIVE_CDROM, DRIVE_REMOVABLE}) {
        bool used = false;
        for (char letter = 'A'; letter <= 'Z'; ++letter)
            used = used || GetDriveTypeA((std::string(1, letter) + ":\\").c_str()) == static_cast<UINT>(type);
        if (!used)
            return type;
    }
    return -1;
}

TEST(FilesTree, FindFileInTree)
{
    TempDir dir("tree");
    MakeTree(dir.path());
    const std::string& root = dir.path();
    EXPECT_EQ(FindFileInTree(root, "target.txt"), root + "\\a\\b\\c\\target.txt");  // not the folder x\target.txt
    EXPECT_EQ(FindFileInTree(root + "\\", "target.txt"), root + "\\a\\b\\c\\target.txt");
    EXPECT_EQ(FindFileInTree(root, "TOP.TXT"), root + "\\TOP.TXT");
    EXPECT_EQ(FindFileInTree(root, "hidden.txt"), "");  // hidden folders are not entered
    EXPECT_EQ(FindFileInTree(root, "missing.txt"), "");
    EXPECT_EQ(FindFileInTree(root + "\\missing", "target.txt"), "");
}

TEST(FilesTree, FindFolderInTree)
{
    TempDir dir("tree");
    MakeTree(dir.path());
    const std::string& root = dir.path();
    EXPECT_EQ(FindFolderInTree(root, "b\\c"), root + "\\a\\b\\c");
    EXPECT_EQ(FindFolderInTree(root, "A\\B"), root + "\\a\\b");  // letter case ignored
    EXPECT_EQ(FindFolderInTree(root, "x\\target.txt"), root + "\\x\\target.txt");
    EXPECT_EQ(FindFolderInTree(root + "\\a\\b", "a\\b"), root + "\\a\\b");  // the root itself
    EXPECT_EQ(FindFolderInTree(root, "h"), "");
    EXPECT_EQ(FindFolderInTree(root, "b\\x"), "");
}

TEST(FilesTree, DriveSearchesOnlyWhereTheTypeMatches)
{
    TempDir dir("tree");
    MakeTree(dir.path());
    // No drive has a negative type; a type no drive has is not searched either.
    EXPECT_EQ(FindFileOnDrives("target.txt", -1), "");
    EXPECT_EQ(FindFolderOnDrives("a\\b\\c", -1), "");
    const int unused = MissingDriveType();
    ASSERT_GE(unused, 0);
    EXPECT_EQ(FindFileOnDrives("target.txt", unused), "");
    EXPECT_EQ(FindFolderOnDrives("a\\b\\c", unused), "");

    // An absolute folder is only checked, never searched for.
    const std::string absolute = dir.path() + "\\a\\b";
    const UINT type = GetDriveTypeA(absolute.substr(0, 3).c_str());
    EXPECT_EQ(FindFolderOnDrives(absolute, static_cast<int>(type)), absolute);
    EXPECT_EQ(FindFolderOnDrives(absolute, unused), "");
    EXPECT_EQ(FindFolderOnDrives(dir.path() + "\\missing", static_cast<int>(type)), "");
    EXPECT_EQ(FindFolderOnDrives(dir.path() + "\\top.txt", static_cast<int>(type)), "");
}

// Sets the search roots for one test and goes back to the drives afterwards.
class SearchRootsFor {
public:
    explicit SearchRootsFor(const std::vector<DriveSearchRoot>& roots) { SetDriveSearchRoots(roots); }
    ~SearchRootsFor() { SetDriveSearchRoots({}); }
};

TEST(FilesTree, DriveSearchesWalkTheRootsOfTheirTypeInOrder)
{
    TempDir dir("roots");
    for (const char* sub : {"\\fixed1", "\\fixed2", "\\remote"}) {
        ASSERT_TRUE(CreateDirectoryA((dir.path() + sub).c_str(), nullptr)) << sub;
        MakeTree(dir.path() + sub);
    }
    ASSERT_TRUE(WriteBytes(dir / "remote\\only_remote.txt", "r"));
    ASSERT_TRUE(CreateDirectoryA((dir / "fixed2\\only_second").c_str(), nullptr));

    // The default list: the drives C: to Z: with their own types.
    const std::vector<DriveSearchRoot> drives = GetDriveSearchRoots();
    ASSERT_EQ(drives.size(), 24u);
    EXPECT_EQ(drives.front().root, "C:\\");
    EXPECT_EQ(drives.back().root, "Z:\\");
    for (const DriveSearchRoot& drive : drives)
        EXPECT_EQ(drive.driveType, static_cast<int>(GetDriveTypeA(drive.root.c_str()))) << drive.root;

    const std::string fixed1 = dir / "fixed1";
    const std::string fixed2 = dir / "fixed2";
    const std::string remote = dir / "remote";
    {
        SearchRootsFor roots({{remote, DRIVE_REMOTE}, {fixed1, DRIVE_FIXED}, {fixed2, DRIVE_FIXED}});
        EXPECT_EQ(GetDriveSearchRoots().size(), 3u);
        struct Case {
            std::string name;
            int type;
            std::string file, folder;
        } const cases[] = {
            {"target.txt", DRIVE_FIXED, fixed1 + "\\a\\b\\c\\target.txt", fixed1 + "\\x\\target.txt"},
            {"target.txt", DRIVE_REMOTE, remote + "\\a\\b\\c\\target.txt", remote + "\\x\\target.txt"},
            {"only_remote.txt", DRIVE_FIXED, "", ""},
            {"only_remote.txt", DRIVE_REMOTE, remote + "\\only_remote.txt", ""},
            {"only_second", DRIVE_FIXED, "", fixed2 + "\\only_second"},  // the next root of the type
            {"target.txt", DRIVE_CDROM, "", ""},
            {"target.txt", -1, "", ""},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(FindFileOnDrives(c.name, c.type), c.file) << c.name << " type " << c.type;
            EXPECT_EQ(FindFolderOnDrives(c.name, c.type), c.folder) << c.name << " type " << c.type;
        }
    }
    EXPECT_EQ(GetDriveSearchRoots().size(), 24u);  // an empty list goes back to the drives
}

TEST(FilesTree, DeleteFilesByMask)
{
    TempDir dir("mask");
    const std::string& root = dir.path();
    for (const char* name : {"a.tmp", "b.tmp", "c.tmp", "d.tmp", "keep.txt"})
        ASSERT_TRUE(WriteBytes(dir / name, name));
    ASSERT_TRUE(CreateDirectoryA((dir / "sub.tmp").c_str(), nullptr));
    SetFileAttributesA((dir / "b.tmp").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA((dir / "c.tmp").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesA((dir / "d.tmp").c_str(), FILE_ATTRIBUTE_SYSTEM);

    EXPECT_TRUE(DeleteFilesByMask(root + "\\*.tmp", true));
    for (const char* name : {"a.tmp", "b.tmp", "c.tmp", "d.tmp"})
        EXPECT_FALSE(FileExists(dir / name)) << name;
    EXPECT_TRUE(FileExists(dir / "keep.txt"));
    EXPECT_TRUE(DirExists(dir / "sub.tmp"));  // folders never match

    EXPECT_FALSE(DeleteFilesByMask(root + "\\*.tmp", true));  // only the folder is left
    EXPECT_FALSE(DeleteFilesByMask(root + "\\missing\\*.*", true));
    EXPECT_TRUE(DeleteFilesByMask(root + "/keep.txt", false));  // the folder part may end in "/"
    EXPECT_FALSE(FileExists(dir / "keep.txt"));
}

TEST(FilesTree, DeleteDirTree)
{
    EXPECT_FALSE(DeleteDirTree("", true));
    {
        TempDir dir("del");
        EXPECT_FALSE(DeleteDirTree(dir / "missing", true));
        ASSERT_TRUE(CreateDirectoryA((dir / "empty").c_str(), nullptr));
        EXPECT_TRUE(DeleteDirTree(dir / "empty", false));
        EXPECT_FALSE(DirExists(dir / "empty"));
    }
    {
        TempDir dir("del");
        const std::string root = dir / "work";
        ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
        for (const char* sub : {"\\a", "\\a\\b", "\\c"})
            ASSERT_TRUE(CreateDirectoryA((root + sub).c_str(), nullptr));
        ASSERT_TRUE(WriteBytes(root + "\\a\\b\\ro.txt", "x"));
        ASSERT_TRUE(WriteBytes(root + "\\a\\h.txt", "x"));
        ASSERT_TRUE(WriteBytes(root + "\\top.txt", "x"));
        SetFileAttributesA((root + "\\a\\b\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        SetFileAttributesA((root + "\\a\\h.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        EXPECT_TRUE(DeleteDirTree(root, true));
        EXPECT_FALSE(DirExists(root));
    }
    {
        // A hidden subfolder is left, and with it the tree.
        TempDir dir("del");
        const std::string root = dir / "work";
        ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA((root + "\\hid").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA((root + "\\plain").c_str(), nullptr));
        ASSERT_TRUE(WriteBytes(root + "\\plain\\f.txt", "x"));
        ASSERT_TRUE(SetFileAttributesA((root + "\\hid").c_str(), FILE_ATTRIBUTE_HIDDEN));
        EXPECT_FALSE(DeleteDirTree(root, true));
        EXPECT_TRUE(DirExists(root + "\\hid"));
        EXPECT_FALSE(DirExists(root + "\\plain"));
    }
}

// The deletion lets messages through after every entry. The message posted here reaches a handler
// that deletes the same folder again and clears the string that the deletion was given, as a claim
// that a handler forgets is cleared.
constexpr UINT kDeleteAgain = WM_APP + 1;
std::string* g_givenDir = nullptr;
int g_deletedAgain = 0;

LRESULT CALLBACK DeleteAgainProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != kDeleteAgain || !g_givenDir)
        return DefWindowProcA(window, msg, wParam, lParam);
    const std::string again = *g_givenDir;
    DeleteDirTree(again, true);
    g_givenDir->clear();
    ++g_deletedAgain;
    return 0;
}

TEST(FilesTree, DeleteDirTreeEnteredAgainByAHandlerStaysBelowItsFolder)
{
    TempDir dir("again");
    // Subfolders named like folders at the root of the current drive, where "\" + name leads.
    const DriveRootTwins twins("files_again", 4);
    ASSERT_TRUE(twins.Damaged().empty());
    const CurrentFolder current(dir.path());
    ASSERT_TRUE(current.ok());
    ASSERT_EQ(dir.path().substr(0, 3), "C:\\");
    std::string given = dir / "work";
    ASSERT_TRUE(CreateDirectoryA(given.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(given + "\\top.txt", "x"));
    for (const std::string& name : twins.Names()) {
        ASSERT_TRUE(CreateDirectoryA((given + "\\" + name).c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA((given + "\\" + name + "\\deeper").c_str(), nullptr));
        ASSERT_TRUE(WriteBytes(given + "\\" + name + "\\keep.txt", "theirs"));
    }

    const TestWindow window("FilesTreeDeleteAgain", DeleteAgainProc);
    ASSERT_NE(window.get(), nullptr);
    g_givenDir = &given;
    g_deletedAgain = 0;
    ASSERT_TRUE(PostMessageA(window.get(), kDeleteAgain, 0, 0));
    const bool gone = DeleteDirTree(given, true);
    g_givenDir = nullptr;

    ASSERT_EQ(g_deletedAgain, 1) << "the waits did not let the message through";
    EXPECT_TRUE(gone);
    EXPECT_FALSE(DirExists(dir / "work"));
    EXPECT_EQ(twins.Damaged(), std::vector<std::string>{}) << "the deletion went on at the root of the drive";
}

// ---- Names that are not one plain name ----

// A name made with the wide calls in which ".", "\", "/" and ":" are their fullwidth forms (U+FF0E,
// U+FF3C, U+FF0F, U+FF1A), which the ANSI search gives back, with the code page's best fit, as the
// plain characters: "..\..\victim" names one entry, not a path.
std::wstring Fullwidth(const std::string& name)
{
    std::wstring wide;
    for (const char c : name)
        wide += c == '.' ? L'\xFF0E' : c == '\\' ? L'\xFF3C' : c == '/' ? L'\xFF0F' : c == ':' ? L'\xFF1A' : wchar_t(c);
    return wide;
}

std::wstring Wide(const std::string& path)
{
    return std::wstring(path.begin(), path.end());  // the test's paths are ASCII
}

bool PlantFile(const std::wstring& path)
{
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, "planted", 7, &written, nullptr);
    CloseHandle(file);
    return ok && written == 7;
}

struct Planting {
    const char* what;
    const char* in;         // a plain folder in the work folder that holds it, or ""
    std::wstring name;      // as made
    bool folder;            // a folder with a file "keep.txt" in it, else a file
    bool goesByWideCalls;   // false: only its short name reaches it (its wide name is no plain name either)
};

// A tree base\outer\work whose neighbours two levels up (base\victim\keep.txt, base\victim.txt)
// and one level up (outer\sibling.txt) must stay whole when work goes.
class PlantedTree {
public:
    explicit PlantedTree(const Planting& p) : base_("planted"), outer_(base_ / "outer"), work_(outer_ + "\\work")
    {
        ok_ = CreateDirectoryA(outer_.c_str(), nullptr) && CreateDirectoryA(work_.c_str(), nullptr) &&
              CreateDirectoryA((base_ / "victim").c_str(), nullptr) &&
              WriteBytes(base_ / "victim\\keep.txt", "theirs") && WriteBytes(base_ / "victim.txt", "theirs") &&
              WriteBytes(outer_ + "\\sibling.txt", "theirs") && WriteBytes(work_ + "\\extracted.txt", "x");
        std::wstring at = L"\\\\?\\" + Wide(work_) + L"\\";  // "\\?\": names as made, ending dots too
        if (*p.in) {
            at += Wide(p.in) + L"\\";
            ok_ = ok_ && CreateDirectoryW(at.c_str(), nullptr);
        }
        const std::wstring planted = at + p.name;
        if (p.folder)
            ok_ = ok_ && CreateDirectoryW(planted.c_str(), nullptr) && PlantFile(planted + L"\\keep.txt");
        else
            ok_ = ok_ && PlantFile(planted);
    }
    bool ok() const { return ok_; }
    const std::string& work() const { return work_; }
    // What of the neighbours is no longer as it was made.
    std::vector<std::string> Damaged() const
    {
        std::vector<std::string> damaged;
        for (const std::string& path : {base_ / "victim\\keep.txt", base_ / "victim.txt", outer_ + "\\sibling.txt"})
            if (ReadBytes(path) != "theirs")
                damaged.push_back(path);
        return damaged;
    }

private:
    TempDir base_;
    std::string outer_, work_;
    bool ok_ = false;
};

// Hides the short names from the deletions for its lifetime, as on a volume that makes none.
class ShortNamesHidden {
public:
    ShortNamesHidden() { SetShortNamesHidden(true); }
    ~ShortNamesHidden() { SetShortNamesHidden(false); }
};

TEST(FilesTree, DeleteDirTreeStaysInsideItsFolderWhateverTheNames)
{
    const Planting plantings[] = {
        {"a file read as ..\\..\\victim.txt", "", Fullwidth("..\\..\\victim") + L".txt", false, true},
        {"a folder read as ..\\..\\victim, with a file in it", "", Fullwidth("..\\..\\victim"), true, true},
        {"nested: a folder read as ..\\..\\..\\victim in a plain folder", "a", Fullwidth("..\\..\\..\\victim"), true,
         true},
        {"a file read as ../../victim.txt", "", Fullwidth("../../victim.txt"), false, true},
        {"a folder read as ..", "", Fullwidth(".."), true, true},
        {"a file read as .", "", Fullwidth("."), false, true},
        {"a name with a character that has no ANSI form (read with a ?)", "", L"x\x4E2D.txt", false, true},
        {"a name with a dot at its end, which paths drop", "", L"dot.", false, false},
    };
    for (const bool hidden : {false, true}) {
        for (const Planting& p : plantings) {
            SCOPED_TRACE(std::string(p.what) + (hidden ? ", no short names" : ", with short names"));
            const PlantedTree tree(p);
            ASSERT_TRUE(tree.ok());
            bool gone = false;
            {
                std::unique_ptr<ShortNamesHidden> hide(hidden ? new ShortNamesHidden : nullptr);
                gone = DeleteDirTree(tree.work(), true);
            }
            EXPECT_EQ(tree.Damaged(), std::vector<std::string>{}) << "the removal left its folder";
            const bool reachable = !hidden || p.goesByWideCalls;
            EXPECT_EQ(gone, reachable);
            EXPECT_EQ(DirExists(tree.work()), !reachable);
            if (!reachable) {  // it stays, and its folder with it; everything else goes
                EXPECT_FALSE(FileExists(tree.work() + "\\extracted.txt"));
            }
        }
    }
}

TEST(FilesTree, DeleteFilesByMaskStaysInsideItsFolderWhateverTheNames)
{
    const Planting planting{"a file read as ..\\..\\victim.txt", "", Fullwidth("..\\..\\victim") + L".txt", false,
                            true};
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "no short names" : "with short names");
        const PlantedTree tree(planting);
        ASSERT_TRUE(tree.ok());
        std::unique_ptr<ShortNamesHidden> hide(hidden ? new ShortNamesHidden : nullptr);
        EXPECT_TRUE(DeleteFilesByMask(tree.work() + "\\*.txt", false));
        EXPECT_EQ(tree.Damaged(), std::vector<std::string>{});
        WIN32_FIND_DATAW found;
        const HANDLE find = FindFirstFileW((Wide(tree.work()) + L"\\*.txt").c_str(), &found);
        EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "a file of the mask is left";
        if (find != INVALID_HANDLE_VALUE)
            FindClose(find);
    }
}

// A folder of the run's own stays held while anything is in it: a removal that could not empty it
// keeps the hold, and the one that empties it closes the hold just before the folder goes.
TEST(FilesTree, DeleteDirTreeClosesTheHoldOnlyOnceTheFolderIsEmpty)
{
    TempDir dir("hold");
    const std::string work = dir / "work";
    FileHandle hold;
    ASSERT_EQ(CreateOwnFolder(work, hold), static_cast<DWORD>(NO_ERROR));
    ASSERT_TRUE(CreateDirectoryA((work + "\\sub").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(work + "\\sub\\extracting.exe", "x"));
    ASSERT_TRUE(WriteBytes(work + "\\done.txt", "x"));
    {
        // A file being extracted: open without sharing its deletion.
        FileHandle open(CreateFileA((work + "\\sub\\extracting.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(open);
        EXPECT_FALSE(DeleteDirTree(work, true, &hold));
        EXPECT_FALSE(FileExists(work + "\\done.txt"));
        EXPECT_TRUE(hold) << "the hold closed while a file was left";
        EXPECT_FALSE(MoveFileA(work.c_str(), (dir / "moved").c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    EXPECT_TRUE(DeleteDirTree(work, true, &hold));
    EXPECT_FALSE(hold);
    EXPECT_FALSE(DirExists(work));
}

class LinkedTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DirExists(tree_))
            GTEST_SKIP() << "the tree with links is made by the ctest fixture files_links";
        // Wine shows a host link to a folder as a folder that is a reparse point.
        const DWORD attributes = GetFileAttributesA((tree_ + "\\outside").c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    const std::string base_ = FILES_LINKS_DIR;
    const std::string tree_ = base_ + "\\tree";
    const std::string victim_ = base_ + "\\victim";
};

TEST_F(LinkedTree, SearchesNeitherFollowLinksNorLoop)
{
    EXPECT_EQ(FindFileInTree(tree_, "deep.txt"), tree_ + "\\a\\b\\deep.txt");
    EXPECT_EQ(FindFileInTree(tree_, "only_in_victim.txt"), "");
    EXPECT_EQ(FindFileInTree(tree_, "nowhere.txt"), "");  // ends in spite of the loop a\loop -> tree
    EXPECT_EQ(FindFolderInTree(tree_, "loop\\a"), "");
    EXPECT_EQ(FindFolderInTree(tree_, "a\\b"), tree_ + "\\a\\b");
}

TEST_F(LinkedTree, AFolderOfTheRunsOwnIsNeverMadeThroughALink)
{
    FileHandle hold;
    EXPECT_EQ(CreateOwnFolder(tree_ + "\\outside", hold), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(hold);
    EXPECT_TRUE(FileExists(victim_ + "\\keep.txt"));
}

TEST_F(LinkedTree, DeletionRemovesLinksWithoutEnteringThem)
{
    DeleteDirTree(tree_, true);
    // Everything of the tree itself is gone; what the links point to is untouched. (Where the system
    // can remove the links, the tree is gone altogether.)
    EXPECT_FALSE(FileExists(tree_ + "\\a\\b\\deep.txt"));
    EXPECT_FALSE(DirExists(tree_ + "\\a\\b"));
    EXPECT_TRUE(FileExists(victim_ + "\\keep.txt"));
    EXPECT_TRUE(FileExists(victim_ + "\\only_in_victim.txt"));

    // A link given as the tree itself is removed as a link, too.
    DeleteDirTree(tree_ + "\\outside", true);
    EXPECT_TRUE(FileExists(victim_ + "\\keep.txt"));
}

} // namespace
