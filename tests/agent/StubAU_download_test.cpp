// DownloadFileAU for real: a copy of this program carrying an agent's package runs as the agent in
// "My Prod" (StubAUChild.h) and fetches updates, announcements and the update information from a local
// folder, from the local HTTP server (whole, cut short, missing, an error page) or, in test mode, from
// the test folder only. What must hold: a file takes its place only when it arrived whole and carries
// the running package's token, a file that stood there before survives every failure, no temporary
// file stays, and a name that would leave the program's folder, hit the agent's own files or any file
// there but an earlier fetch of its kind fetches and touches nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HttpTestServer.h"
#include "StandInRecord.h"
#include "StubAUChild.h"
#include "SystemRun.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;
using namespace stub_au_test;

namespace {

constexpr char kPage404[] = "<html><head><title>404 Not Found</title></head><body>Not here.</body></html>";
constexpr char kLastGoodInfo[] = "[NewSetup]\r\nVersionNew=5\r\n";
constexpr char kNewInfo[] = "; fetched\r\n[NewSetup]\r\nVersionNew=7\r\n";
// kNewInfo in UTF-16LE with its byte-order mark.
std::string NewInfoUtf16()
{
    std::string bytes = "\xFF\xFE";
    for (const char c : std::string(kNewInfo))
        bytes += std::string{c, '\0'};
    return bytes;
}

// The files that an agent folder holds before a step (besides the fetched one).
std::set<std::string> BaseEntries()
{
    return {"Agent.exe", kInfoName, kOriginalName, kRunningName};
}

std::set<std::string> Entries(const std::string& folder)
{
    const std::vector<std::string> all = FolderEntries(folder);
    return std::set<std::string>(all.begin(), all.end());
}

// The pane text of a box in owner mode 0: the caption as a heading above the text.
std::string WithHeading(const std::string& caption, const std::string& text)
{
    return caption + "\n\n" + text + "\n";
}

std::string Explanation404(const std::string& url)
{
    return "404 File Not Found...\n\nURL:  " + url + ".\n\nPlease make sure the file is available and access is "
                                                     "allowed to this file.";
}

std::vector<std::string> SplitList(const std::string& text, char delimiter)
{
    std::vector<std::string> items;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t at = text.find(delimiter, from);
        items.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            break;
        from = at + 1;
    }
    return items;
}

enum class Source { Local, Http, TestMode, DrivePathMissing };
enum class Box { None, BadToken, Page404, Failed, FailedDrive };

struct FetchCase {
    const char* what;
    int kind;              // 2 update, 3 announcement
    Source source;
    std::string file;      // what the source holds: a fixture, "page404", "" nothing
    std::string options;   // for the HTTP source: the served folder's options ("cut=N" ...)
    std::string name;      // the requested name; "" the target's own
    bool confirm;          // RequestConfirmationBeforeDownload
    bool ok;
    Box box;
    bool mainShown;
};

TEST(StubAUDownload, UpdatesAndAnnouncementsTakeTheirPlaceOnlyWholeAndWithTheToken)
{
    const FetchCase cases[] = {
        {"update from a local folder", 2, Source::Local, "update.exe", "", "", false, true, Box::None, false},
        {"update over HTTP", 2, Source::Http, "update.exe", "", "", false, true, Box::None, false},
        {"update from the test folder, never over HTTP", 2, Source::TestMode, "update.exe", "", "", false, true,
         Box::None, false},
        {"local copy shown to the user moves the bar", 2, Source::Local, "update.exe", "", "", true, true, Box::None,
         true},
        {"another token, local", 2, Source::Local, "update_other.exe", "", "", false, false, Box::BadToken, false},
        {"another token, HTTP", 2, Source::Http, "update_other.exe", "", "", false, false, Box::BadToken, false},
        {"no package at all", 2, Source::Http, "notpackage.exe", "", "", false, false, Box::BadToken, false},
        {"a served error page", 2, Source::Http, "page404", "", "", false, false, Box::Page404, false},
        {"cut short, not confirmed: no box", 2, Source::Http, "update.exe", "cut=40000", "", false, false, Box::None,
         false},
        {"cut short, confirmed: the failure box", 2, Source::Http, "update.exe", "cut=40000", "", true, false,
         Box::Failed, true},
        {"missing on the server, confirmed", 2, Source::Http, "", "", "", true, false, Box::Failed, true},
        {"test mode with nothing in the test folder: no HTTP, bad token", 2, Source::TestMode, "", "", "", false,
         false, Box::BadToken, false},
        {"a missing drive folder is tried over HTTP and named as a drive", 2, Source::DrivePathMissing, "", "", "",
         true, false, Box::FailedDrive, true},
        {"announcement over HTTP", 3, Source::Http, "inform_ok.txt", "", "", false, true, Box::None, false},
        {"announcement from a local folder", 3, Source::Local, "inform_ok.txt", "", "", true, true, Box::None, false},
        {"announcement with another token", 3, Source::Http, "inform_other.txt", "", "", false, false,
         Box::BadToken, false},
        {"announcement cut short", 3, Source::Http, "inform_ok.txt", "cut=20", "", false, false, Box::None, false},
    };
    for (const FetchCase& c : cases) {
        SCOPED_TRACE(c.what);
        AgentFolder agent("dl");
        ServedFolder served("au");
        const std::string target = c.kind == 2 ? "upd.exe" : "news.txt";
        const std::string name = c.name.empty() ? target : c.name;
        const std::string sourceDir = agent.Run().Root() + "\\Source Dir";
        ASSERT_TRUE(CreateDirectoryA(sourceDir.c_str(), nullptr));
        agent.WriteInfo(std::string("[NewSetup]\r\nRequestConfirmationBeforeDownload=") + (c.confirm ? "1" : "0") +
                        "\r\n");
        // An earlier fetch of the kind stands there (only such a file may be replaced).
        const std::string old = ReadBytes(FixturePath(c.kind == 2 ? "update_fail.exe" : "inform_older.txt"));
        ASSERT_TRUE(WriteBytes(agent.InProd(target), old));

        std::string content;
        if (c.file == "page404")
            content = kPage404;
        else if (!c.file.empty())
            content = ReadBytes(FixturePath(c.file));
        ChildEnv env = {{"AU_KIND", std::to_string(c.kind)}, {"AU_NAME", name}};
        std::string base = served.Url(c.options);
        if (c.source == Source::Local) {
            base = sourceDir;
            if (!content.empty()) {
                ASSERT_TRUE(WriteBytes(sourceDir + "\\" + target, content));
            }
        } else if (c.source == Source::TestMode) {
            env.push_back({"AU_TESTMODE", "1"});
            env.push_back({"AU_TESTURL", sourceDir});
            if (!content.empty()) {
                ASSERT_TRUE(WriteBytes(sourceDir + "\\" + target, content));
            }
            ASSERT_TRUE(served.Put(target, ReadBytes(FixturePath(c.kind == 2 ? "update.exe" : "inform_ok.txt"))));
        } else if (c.source == Source::DrivePathMissing) {
            base = agent.Run().Root() + "\\Missing Dir";
        } else if (!content.empty()) {
            ASSERT_TRUE(served.Put(target, content));
        }
        env.push_back({"AU_BASE", base});

        const StepResult r = agent.RunStep("download", env, {"OK"});
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        EXPECT_EQ(r.Value("result"), c.ok ? "1" : "0") << r.Diagnostics();
        const std::string now = ReadBytes(agent.InProd(target));
        EXPECT_TRUE(now == (c.ok ? content : old))
            << "only a whole file with the token takes the place; a file that stood there survives (now "
            << now.size() << " bytes, the fetched file " << content.size() << ")";
        std::set<std::string> expected = BaseEntries();
        expected.insert(target);
        expected.insert(kLogName);
        EXPECT_EQ(Entries(agent.Prod()), expected) << "no temporary file stays, nothing else is written";
        EXPECT_EQ(r.Value("mainShown"), c.mainShown ? "1" : "0");
        if (c.mainShown && c.source == Source::Local) {
            // Ten steps 300 ms apart. The first follows the new range at once and may fall into the frame
            // in which the display draws only the range.
            std::vector<int> positions;
            for (const std::string& state : SplitList(r.Value("bar"), ','))
                if (state.size() > 3 && state.compare(state.size() - 3, 3, "/10") == 0)
                    positions.push_back(static_cast<int>(TextToInt64Def(state.substr(0, state.size() - 3), -1)));
            positions.erase(std::remove(positions.begin(), positions.end(), 1), positions.end());
            EXPECT_EQ(positions, (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << "the main bar: " << r.Value("bar");
        }
        EXPECT_EQ(r.Value("label"), c.kind == 2 ? "Fetching the update" : "Downloading INFORM File...");
        if (c.source == Source::Local || c.source == Source::TestMode) {
            EXPECT_TRUE(served.Requests().empty()) << "a file found locally, or test mode, fetches nothing over HTTP";
        } else if (c.source == Source::Http) {
            EXPECT_EQ(Gets(served, target), 1u);
        }

        const std::string httpLocation = served.Url(c.options) + "/" + target;
        switch (c.box) {
        case Box::None:
            EXPECT_TRUE(r.boxes.empty()) << r.boxes.front().text;
            break;
        case Box::BadToken:
        case Box::Page404:
            ASSERT_EQ(r.boxes.size(), 1u);
            EXPECT_EQ(r.boxes[0].title, "Err Cap");
            EXPECT_FALSE(r.boxes[0].grey);
            EXPECT_EQ(r.boxes[0].text, WithHeading("Err Cap", c.box == Box::BadToken ? std::string("Bad Secret Token!")
                                                                                    : Explanation404(httpLocation)));
            EXPECT_TRUE(HasMessage(agent.LogMessages(),
                                   "ERROR: " + (c.box == Box::BadToken ? std::string("Bad Secret Token!")
                                                                       : "<B>404 File Not Found...</B><P><P>URL:  " +
                                                                             httpLocation +
                                                                             ".<P><P>Please make sure the file is "
                                                                             "available and access is allowed to "
                                                                             "this file.")));
            break;
        case Box::Failed:
        case Box::FailedDrive: {
            ASSERT_EQ(r.boxes.size(), 1u);
            EXPECT_EQ(r.boxes[0].title, "Att Cap");
            const std::string location = c.box == Box::Failed ? httpLocation : base + "/" + target;
            const std::string text = location + "\n\n" + (c.box == Box::Failed ? "No download." : "Not there.");
            EXPECT_EQ(r.boxes[0].text, WithHeading("Att Cap", text));
            break;
        }
        }
        EXPECT_EQ(r.Value("errText").empty(), c.ok || c.box == Box::BadToken || c.box == Box::Page404)
            << r.Value("errText");
        const std::vector<std::string> log = agent.LogMessages();
        const bool testMode = c.source == Source::TestMode;
        const std::string startBase = testMode ? sourceDir : base;
        std::string endLocation = startBase + "\\" + target;
        if (c.source == Source::Http)
            endLocation = httpLocation;
        else if (c.source == Source::DrivePathMissing)
            endLocation = base + "/" + target;
        EXPECT_TRUE(HasMessage(log, std::string("TestMode=") + (testMode ? "TRUE" : "FALSE")));
        EXPECT_TRUE(HasMessage(log, "Download START: " + startBase + "\\" + target));
        EXPECT_TRUE(HasMessage(log, "Download END:   " + endLocation));
    }
}

TEST(StubAUDownload, ALocalCopyStreamsTheFile)
{
    AgentFolder agent("big");
    const std::string sourceDir = agent.Run().Root() + "\\Source Dir";
    ASSERT_TRUE(CreateDirectoryA(sourceDir.c_str(), nullptr));
    ASSERT_TRUE(CopyFileA(FixturePath("update_big.exe").c_str(), (sourceDir + "\\upd.exe").c_str(), FALSE));
    agent.WriteInfo("[NewSetup]\r\n");
    const StepResult r =
        agent.RunStep("download", {{"AU_KIND", "2"}, {"AU_BASE", sourceDir}, {"AU_NAME", "upd.exe"}}, {});
    ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
    EXPECT_EQ(r.Value("result"), "1") << r.Diagnostics();
    EXPECT_TRUE(ReadBytes(agent.InProd("upd.exe")) == ReadBytes(FixturePath("update_big.exe")));
    const int64_t growth = TextToInt64Def(r.Value("peakGrowth"), -1);
    EXPECT_GE(growth, 0);
    EXPECT_LT(growth, int64_t{8} << 20) << "a 32 MiB update goes through a small buffer";
}

struct InfoCase {
    const char* what;
    bool local;
    std::string served;   // the body the server gives for Prod.INFO ("" none: 404)
    std::string options;
    bool ok;
    bool errText;         // an error text is given
};

TEST(StubAUDownload, TheInformationFileReplacesTheLastGoodOneOnlyWithAGoodOne)
{
    const InfoCase cases[] = {
        {"good file over HTTP", false, kNewInfo, "", true, false},
        {"good file from a local folder", true, kNewInfo, "", true, false},
        {"a 200 page that is an HTTP error page", false, kPage404, "", false, true},
        {"a 200 portal page without the section counts as failed", false, "<p>Welcome to the hotel network</p>", "",
         false, false},
        {"missing on the server", false, "", "", false, true},
        {"cut short", false, std::string(kNewInfo) + std::string(4000, ';'), "cut=100", false, true},
        // Files that the INI reader reads are update information.
        {"UTF-8 with its byte-order mark", false, "\xEF\xBB\xBF[NewSetup]\r\nVersionNew=7\r\n", "", true, false},
        {"UTF-16LE with its byte-order mark", false, NewInfoUtf16(), "", true, false},
        {"a comment after the section header", false, "[NewSetup] ; fetched\r\nVersionNew=7\r\n", "", true, false},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.what);
        AgentFolder agent("info");
        ServedFolder served("au");
        agent.WriteInfo(kLastGoodInfo);
        std::string base = served.Url(c.options);
        if (c.local) {
            base = agent.Run().Root() + "\\Source Dir";
            ASSERT_TRUE(CreateDirectoryA(base.c_str(), nullptr));
            ASSERT_TRUE(WriteBytes(base + "\\" + kInfoName, c.served));
        } else if (!c.served.empty()) {
            ASSERT_TRUE(served.Put(kInfoName, c.served));
        }
        const StepResult r = agent.RunStep("download", {{"AU_KIND", "1"}, {"AU_BASE", base}, {"AU_NAME", kInfoName}}, {});
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        EXPECT_EQ(r.Value("result"), c.ok ? "1" : "0") << r.Diagnostics();
        EXPECT_EQ(r.Value("errText").empty(), !c.errText) << r.Value("errText");
        EXPECT_EQ(ReadBytes(agent.InfoPath()), c.ok ? c.served : std::string(kLastGoodInfo));
        std::set<std::string> expected = BaseEntries();
        expected.insert(kLogName);
        EXPECT_EQ(Entries(agent.Prod()), expected);
        EXPECT_TRUE(r.boxes.empty());
        EXPECT_EQ(r.Value("label"), "Downloading INFO File...");
    }

    SCOPED_TRACE("the server's error page route: no file of that name appears");
    AgentFolder agent("info");
    agent.WriteInfo(kLastGoodInfo);
    const StepResult r =
        agent.RunStep("download", {{"AU_KIND", "1"}, {"AU_BASE", HttpServerUrl()}, {"AU_NAME", "errorpage"}}, {});
    EXPECT_EQ(r.Value("result"), "0") << r.Diagnostics();
    EXPECT_NE(r.Value("errText"), "");
    EXPECT_FALSE(FileExists(agent.InProd("errorpage")));
    EXPECT_EQ(ReadBytes(agent.InfoPath()), kLastGoodInfo);
}

TEST(StubAUDownload, TheInformationIsNotFetchedOnceTheAgentIsToEnd)
{
    // A stop due now (countdown 0) or the loop told to end: the update information is not fetched, from
    // the server or from a folder, and the last good one stays. A countdown still running (the run-once
    // check that "/TEST=" asks for) lets it come.
    struct Case {
        const char* what;
        ChildEnv env;
        bool local;
        bool fetched;
    } const cases[] = {
        {"a stop due now", {{"AU_STOP", "0"}}, false, false},
        {"a stop due now, from a folder", {{"AU_STOP", "0"}}, true, false},
        {"the loop told to end", {{"AU_LOOP_ENDED", "1"}}, false, false},
        {"a countdown of 2 still running", {{"AU_STOP", "2"}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgentFolder agent("infostop");
        ServedFolder served("au");
        agent.WriteInfo(kLastGoodInfo);
        std::string base = served.Url();
        if (c.local) {
            base = agent.Run().Root() + "\\Source Dir";
            ASSERT_TRUE(CreateDirectoryA(base.c_str(), nullptr));
            ASSERT_TRUE(WriteBytes(base + "\\" + kInfoName, kNewInfo));
        } else {
            ASSERT_TRUE(served.Put(kInfoName, kNewInfo));
        }
        ChildEnv env = c.env;
        for (const ChildEnv::value_type& v : ChildEnv{{"AU_KIND", "1"}, {"AU_BASE", base}, {"AU_NAME", kInfoName}})
            env.push_back(v);
        const StepResult r = agent.RunStep("download", env, {});
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        EXPECT_EQ(r.Value("result"), c.fetched ? "1" : "0") << r.Diagnostics();
        EXPECT_EQ(ReadBytes(agent.InfoPath()), c.fetched ? std::string(kNewInfo) : std::string(kLastGoodInfo));
        if (!c.local) {
            EXPECT_EQ(Gets(served, kInfoName), c.fetched ? 1u : 0u);
        }
        EXPECT_TRUE(r.boxes.empty());
    }
}

TEST(StubAUDownload, RefusedNamesFetchNothingAndTouchNothing)
{
    struct Case {
        int kind;
        std::string name;
        bool confirm;
    };
    const Case cases[] = {
        {2, "", false},
        {2, "..", false},
        {2, "CON", false},
        {3, "nul.txt", false},
        {2, "upd.exe.", false},
        {2, "X_Agent.exe", false},
        {2, "x_agent.EXE", false},
        {2, "updates\\X_Agent.exe", false},
        {3, "Agent.exe", false},
        {2, kInfoName, false},
        {3, kOriginalName, false},
        {3, kLogName, false},
        {1, "Agent.exe", false},
        {1, kOriginalName, false},
        {2, "Agent.exe", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.name);
        AgentFolder agent("ref");
        ServedFolder served("au");
        agent.WriteInfo(std::string("[NewSetup]\r\nRequestConfirmationBeforeDownload=") + (c.confirm ? "1" : "0") +
                        "\r\n");
        ASSERT_TRUE(WriteBytes(agent.InProd(kLogName), "log before\r\n"));
        for (const char* file : {"X_Agent.exe", "Agent.exe", kInfoName, kOriginalName, kLogName})
            served.Put(file, ReadBytes(FixturePath(c.kind == 3 ? "inform_ok.txt" : "update.exe")));
        const std::set<std::string> before = Entries(agent.Prod());
        std::vector<std::string> contents;
        for (const std::string& file : before)
            contents.push_back(ReadBytes(agent.InProd(file)));

        const StepResult r = agent.RunStep(
            "download", {{"AU_KIND", std::to_string(c.kind)}, {"AU_BASE", served.Url()}, {"AU_NAME", c.name}}, {"OK"});
        ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
        EXPECT_EQ(r.Value("result"), "0") << r.Diagnostics();
        EXPECT_NE(r.Value("errText"), "");
        EXPECT_TRUE(served.Requests().empty()) << "nothing is fetched";
        EXPECT_EQ(Entries(agent.Prod()), before) << "nothing is written or deleted";
        size_t i = 0;
        for (const std::string& file : before) {
            if (file != kLogName) {
                EXPECT_TRUE(ReadBytes(agent.InProd(file)) == contents[i]) << file << " changed";
            }
            ++i;
        }
        EXPECT_EQ(r.boxes.size(), c.confirm ? 1u : 0u) << "refused like a failed download";
    }
}

TEST(StubAUDownload, AFetchReplacesNothingButAnEarlierFetchOfItsKind)
{
    // The names come from the update information over plain HTTP. The served file is a genuine update
    // or announcement (the running package's token) each time.
    struct Name {
        const char* what;
        std::string name;
        bool earlierFetch;  // the file there is an earlier fetch of the kind: it is replaced
    };
    struct Kind {
        int kind;
        const char* served;   // the fixture served under the name
        const char* earlier;  // an earlier fetch of the kind, another text
        const char* other;    // an earlier fetch of the other kind
    };
    const Kind kinds[] = {{2, "update.exe", "update_fail.exe", "inform_ok.txt"},
                          {3, "inform_ok.txt", "inform_older.txt", "update.exe"}};
    const Name names[] = {
        {"the product's program", "Product.exe", false},
        {"a library beside it", "Widget.dll", false},
        {"a library, named in other letter case", "WIDGET.DLL", false},
        {"a folder of the product", "Help", false},
        {"the settings file", kOriginalName, false},
        {"the update information", kInfoName, false},
        {"the agent's running copy (it carries the token)", kRunningName, false},
        {"the plain agent", kAgentName, false},
        {"the log", kLogName, false},
        {"an earlier fetch of the other kind", "older.bin", false},
        {"an earlier fetch of the kind", "earlier.bin", true},
        {"an earlier fetch's name under a folder", "sub\\earlier.bin", false},
        {"a name with folders, written with slashes", "dl/sub/earlier.bin", false},
        {"the product's program, one folder up", "..\\Product.exe", false},
        {"a name with a drive", "C:earlier.bin", false},
    };
    for (const Kind& k : kinds) {
        for (const Name& n : names) {
            SCOPED_TRACE(std::string(n.what) + ", kind " + std::to_string(k.kind));
            AgentFolder agent("own");
            ServedFolder served("au");
            agent.WriteInfo("[NewSetup]\r\nVersionNew=7\r\n");
            ASSERT_TRUE(WriteBytes(agent.InProd(kLogName), "log before\r\n"));
            ASSERT_TRUE(CopyFileA(ProductStandInPath().c_str(), agent.InProd("Product.exe").c_str(), FALSE));
            ASSERT_TRUE(WriteBytes(agent.InProd("Widget.dll"), "MZ a library of the product"));
            ASSERT_TRUE(CreateDirectoryA(agent.InProd("Help").c_str(), nullptr));
            ASSERT_TRUE(WriteBytes(agent.InProd("Help\\Widget.chm"), "help"));
            ASSERT_TRUE(WriteBytes(agent.InProd("older.bin"), ReadBytes(FixturePath(k.other))));
            ASSERT_TRUE(WriteBytes(agent.InProd("earlier.bin"), ReadBytes(FixturePath(k.earlier))));
            const std::string fetched = ReadBytes(FixturePath(k.served));
            // Served under its file-name part too: a name taken in part would be fetched.
            ASSERT_TRUE(served.Put(n.name.substr(n.name.find_last_of("\\/:") + 1), fetched));
            const std::set<std::string> before = Entries(agent.Prod());
            std::map<std::string, std::string> contents;
            for (const std::string& file : before)
                contents[file] = ReadBytes(agent.InProd(file));

            const StepResult r = agent.RunStep(
                "download", {{"AU_KIND", std::to_string(k.kind)}, {"AU_BASE", served.Url()}, {"AU_NAME", n.name}}, {"OK"});
            ASSERT_EQ(r.exitCode, 0) << r.Diagnostics();
            EXPECT_EQ(r.Value("result"), n.earlierFetch ? "1" : "0") << r.Diagnostics();
            EXPECT_EQ(Entries(agent.Prod()), before) << "nothing is written beside or deleted";
            for (const std::string& file : before) {
                if (file == kLogName)
                    continue;
                const bool replaced = n.earlierFetch && file == n.name;
                EXPECT_TRUE(ReadBytes(agent.InProd(file)) == (replaced ? fetched : contents[file]))
                    << file << (replaced ? " was not replaced" : " changed");
            }
            EXPECT_EQ(ReadBytes(agent.InProd("Help\\Widget.chm")), "help");
            EXPECT_TRUE(r.boxes.empty()) << "refused as a failed download, not confirmed: no box";
            if (n.earlierFetch) {
                EXPECT_EQ(Gets(served, n.name), 1u);
                EXPECT_EQ(r.Value("errText"), "");
            } else {
                EXPECT_TRUE(served.Requests().empty()) << "a refused name is not fetched";
                EXPECT_NE(r.Value("errText"), "");
                EXPECT_TRUE(HasMessage(agent.LogMessages(), "Refused file name: " + n.name));
            }
        }
    }
}

} // namespace
