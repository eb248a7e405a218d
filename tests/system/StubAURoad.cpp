// The road of an installed update agent (see StubAURoad.h).
#include "StubAURoad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "StandInRecord.h"
#include "StubWin.h"
#include "TestSupport.h"
#include "Utils.h"

using namespace testing_support;

namespace road {

namespace {

// Writes a boolean as the "1" or "0" that the update information's INI values hold.
const char* Flag(bool on)
{
    return on ? "1" : "0";
}

} // namespace

std::string Fixture(const std::string& name)
{
    return SystemRun::Fixture("StubAURoad\\" + name);
}

// ---- Monitor ----

Monitor::Monitor() : window_(std::make_unique<MonitorWindow>("StubAURoad.Monitor", kMonitorMsg))
{
}

Monitor::~Monitor() = default;

HWND Monitor::Window() const
{
    return window_->get();
}

std::string Monitor::Switch() const
{
    return window_->Switch();
}

// Each notification becomes "code:detail", for example code 3 with detail 7 gives "3:7". For
// ntf_AgentWindow, "wnd" stands in place of the detail's number.
std::vector<std::string> Monitor::Notes()
{
    std::vector<std::string> notes;
    for (const auto& [code, detail] : window_->Received())
        notes.push_back(std::to_string(code) + ":" + (code == ntf_AgentWindow ? "wnd" : std::to_string(detail)));
    return notes;
}

// ---- Road ----

Road::Road(const std::string& name) : name_(name)
{
    // run_ is made first because agent_ is built on it. The served folder takes the exact name
    // "road_<name>" rather than a generated one.
    run_ = std::make_unique<SystemRun>("road", 240000);
    agent_ = std::make_unique<InstalledAgent>(*run_, name, Fixture(name + ".exe"));
    served_ = std::make_unique<ServedFolder>(ServedFolder::ExactName{"road_" + name});
    // The product goes into the program folder as Product.exe, the name that the update
    // information's RunningProcess line gives under <Application Folder>.
    CopyFileA(ProductStandInPath().c_str(), ProductPath().c_str(), FALSE);
}

std::string Road::OriginalPath() const
{
    return run_->InProgram(kOriginalName);
}

std::string Road::InfoPath() const
{
    return run_->InProgram(kInfoName);
}

std::string Road::ProductPath() const
{
    return run_->InProgram("Product.exe");
}

void Road::WriteOriginal(const std::string& extraLines, int probeInterval) const
{
    // extraLines is placed inside [OriginalSetup], before [Directories], so each extra line must
    // end in CRLF. The agent's texts in [AutoUpdate] carry PROG_NAME where the product's name
    // goes.
    WriteBytes(OriginalPath(),
               "[OriginalSetup]\r\n"
               "VersionOriginal=5\r\n"
               "ProgramName=Product Five\r\n"
               "ProbeSecondsInterval=" + std::to_string(probeInterval) + "\r\n" + extraLines +
               "[Directories]\r\n"
               "TargetDir=" + run_->ProgramDir() + "\r\n"
               "[MsgBox]\r\n"
               "Confirm=Question\r\n"
               "Attention=Note\r\n"
               "Error=Failure\r\n"
               "BtnText=|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|\r\n"
               "[AutoUpdate]\r\n"
               "s2=No connection.\r\n"
               "s11=Download PROG_NAME?\r\n"
               "s12=<P>It installs at once.\r\n"
               "s13=<P>You are asked again before it installs.\r\n"
               "s14=Install PROG_NAME now?\r\n"
               "s15=Please close PROG_NAME.\r\n"
               "s16=PROG_NAME is installed.\r\n"
               "s17=<P>Start it again?\r\n"
               "s21=No update for PROG_NAME.\r\n"
               "s22=Look for a new PROG_NAME?\r\n"
               "s23=<P>The agent asks the web.\r\n"
               "s24=<P>Go ahead?\r\n");
}

int64_t Road::OriginalValue(const std::string& key) const
{
    const std::string text = ReadIniString(OriginalPath(), "OriginalSetup", key, "");
    // Returns -999 when the key is missing or empty. Text that is not a number becomes 0 through
    // atoll.
    return text.empty() ? -999 : std::atoll(text.c_str());
}

// The file that is measured is the fixture, while the name is the one offered. For an
// announcement, the update entries name ProductUpdate.exe with size 0, and the real file and size
// go under [AutoInform]. Only nFileSizeLow is read. If the fixture is missing, the zeroed data
// gives size 0.
std::string Road::InfoText(const Offer& o) const
{
    const std::string url = o.url.empty() ? served_->Url() : o.url;
    const std::string file = o.announce ? kInformName : o.updateFixture;
    const std::string name = !o.name.empty() ? o.name : o.announce ? kInformName : kUpdateName;
    int64_t size = o.size;
    if (size < 0) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        GetFileAttributesExA(Fixture(file).c_str(), GetFileExInfoStandard, &data);
        size = data.nFileSizeLow;
    }
    std::string text = "[NewSetup]\r\n"
                       "VersionNew=" + std::to_string(o.versionNew) + "\r\n"
                       "Stamp=" + std::to_string(kStampOffered) + "\r\n"
                       "ProgramName=Product Six\r\n"
                       "DownloadURL_UPDATE=" + url + "\r\n"
                       "NameOfUpdateFile=" + (o.announce ? kUpdateName : name) + "\r\n"
                       "SizeOfUpdateFile=" + std::to_string(o.announce ? 0 : size) + "\r\n"
                       "RunningProcess=<Application Folder>\\Product.exe\r\n"
                       "ShutDownMethod=" + o.method + "\r\n"
                       "RestartProcess=" + Flag(o.restart) + "\r\n"
                       "RequestConfirmationBeforeDownload=" + Flag(o.confirmDownload) + "\r\n"
                       "RequestConfirmationBeforeInstall=" + Flag(o.confirmInstall) + "\r\n"
                       "InformFinish=" + Flag(o.informFinish) + "\r\n"
                       "BackgroundUpdate=" + Flag(o.background) + "\r\n";
    if (o.announce)
        text += "[General]\r\nAutoInform=1\r\n"
                "[AutoInform]\r\nNameOfInformFile=" + name + "\r\n"
                "SizeOfInformFile=" + std::to_string(size) + "\r\nAutoInformW=400\r\nAutoInformH=300\r\n";
    return text;
}

void Road::Serve(const Offer& offer) const
{
    served_->Put(kInfoName, InfoText(offer));
    const std::string name = offer.name.empty() ? (offer.announce ? kInformName : kUpdateName) : offer.name;
    // The content comes from the fixture and is served under the offered name. For example,
    // kSlowUpdateName can be served as ProductUpdate.exe.
    served_->PutCopy(name, Fixture(offer.announce ? kInformName : offer.updateFixture));
}

bool Road::StartProduct(const std::string& mode, int closeMs)
{
    product_ = run_->StartProgram(ProductPath(), "/PS_MODE=" + mode + " /PS_CLOSE_MS=" + std::to_string(closeMs));
    WindowQuery query;
    query.processId = product_.Id();
    query.title = "Product Stand-in";
    return product_.Valid() && WaitForTopWindow(query, 20000) != nullptr;
}

bool Road::ProductRunning() const
{
    return product_.Valid() && product_.Running();
}

bool Road::Plain(const std::string& args)
{
    // The result is true only for exit code 0. A run that never ended yields nullopt, which
    // compares unequal.
    return agent_->RunPlain(args, 60000) == std::optional<DWORD>(0);
}

// Appends args after a blank. The plain agent must end with 0, and its copy process must appear
// within 10 s. The pid is returned only once the copy's window also appears, but copyPid_ stays
// set even if that wait fails.
DWORD Road::Start(const std::string& args)
{
    if (!Plain("/DELAY=0" + (args.empty() ? "" : " " + args)))
        return 0;
    copy_ = agent_->CopyProcess(10000);
    copyPid_ = copy_.Valid() ? copy_.Id() : 0;
    return copyPid_ && agent_->WaitCopyWindow(10000) ? copyPid_ : 0;
}

HWND Road::CopyWindow() const
{
    return agent_->CopyWindow();
}

std::optional<LRESULT> Road::Command(uint32_t code, int32_t value) const
{
    const HWND wnd = CopyWindow();
    if (!wnd)
        return std::nullopt;
    // value is widened to LPARAM with its sign. The send gives up after 5000 ms.
    return SendWithTimeout(wnd, wm_AgentMsg, code, static_cast<LPARAM>(value), 5000);
}

std::optional<ForeignMsgBox> Road::WaitBox(DWORD timeoutMs) const
{
    return ForeignMsgBox::Wait(copyPid_, timeoutMs);
}

std::string Road::Answer(const std::string& button, DWORD timeoutMs) const
{
    const std::optional<ForeignMsgBox> box = WaitBox(timeoutMs);
    if (!box)
        return "";
    // The pane text is read before the press, because the box closes when the button is pressed.
    // The result of WaitGone is not checked.
    const std::string text = box->PaneText();
    box->Press(button);
    box->WaitGone(10000);
    return text;
}

bool Road::WaitCopyEnd(DWORD timeoutMs)
{
    // The process wait and the file wait each get the full timeout, so this can take up to twice
    // timeoutMs.
    if (copy_.Valid() && !run_->WaitOrKill(copy_, timeoutMs))
        return false;
    return agent_->WaitCopyFileGone(timeoutMs);
}

bool Road::Stop()
{
    if (!Plain("/STOP=0"))
        return false;
    // A box that a tick opened meanwhile holds the step, and with it the countdown: decline it.
    const DWORD start = GetTickCount();
    // Polls the copy every 100 ms for up to 30 s. Each round looks for a box without waiting and
    // presses the first of No, Cancel or OK that the box has; the || stops at the first press that
    // succeeds.
    while (copy_.Valid() && !copy_.Wait(100) && GetTickCount() - start < 30000) {
        if (const std::optional<ForeignMsgBox> box = ForeignMsgBox::Wait(copyPid_, 0))
            box->Press("No") || box->Press("Cancel") || box->Press("OK");
    }
    return WaitCopyEnd();
}

// The prefix is 26 characters: the 17-character stamp, a blank, a 5-place thread id and a
// 3-character indent. Shorter lines become "" so every line keeps its place. With the stamp, the
// result is the first 17 characters, a blank, then the message.
std::vector<std::string> Road::Log(bool withStamp) const
{
    std::vector<std::string> messages;
    for (const std::string& line : TextLines(agent_->LogText())) {
        // "dd/mm/yy HH:NN:SS", a blank, the thread id in five places, the three-character indent.
        if (line.size() < 26)
            messages.push_back("");
        else
            messages.push_back(withStamp ? line.substr(0, 17) + " " + line.substr(26) : line.substr(26));
    }
    return messages;
}

std::string Road::LogDump() const
{
    return "\n--- log of " + name_ + " ---\n" + agent_->LogText();
}

bool Road::LogHas(const std::string& message) const
{
    return Has(Log(), message);
}

bool Road::WaitLog(const std::string& prefix, DWORD timeoutMs, size_t count) const
{
    const DWORD start = GetTickCount();
    // Re-reads the whole log every 50 ms, until count messages start with prefix or the timeout
    // passes.
    while (Starting(Log(), prefix).size() < count) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(50);
    }
    return true;
}

size_t Road::LogCount(const std::string& message) const
{
    size_t n = 0;
    for (const std::string& m : Log())
        n += m == message;
    return n;
}

// The server's request log: method, path, user agent, authorization. The agent's downloads come
// from its download session, its size queries from its probe session.
static size_t CountRequests(const ServedFolder& served, const std::string& name, const char* agent)
{
    // Each request.log line holds tab-separated fields: method, path, user agent. The path is
    // matched by its end, "/<folder>/<name>", for example "/road_Basic/ProductUpdate.exe". Only
    // GET lines with the given agent string count.
    size_t n = 0;
    const std::string path = "/" + served.Name() + "/" + name;
    for (const std::string& line : TextLines(ReadBytes(HttpServerDir() + "\\requests.log"))) {
        const std::vector<std::string> f = TabFields(line);
        if (f.size() >= 3 && f[0] == "GET" && f[2] == agent && f[1].size() >= path.size() &&
            f[1].compare(f[1].size() - path.size(), path.size(), path) == 0)
            ++n;
    }
    return n;
}

size_t Road::DownloadGets(const std::string& name) const
{
    return CountRequests(*served_, name, "HTTP_Connect_3");
}

size_t Road::SizeQueries(const std::string& name) const
{
    return CountRequests(*served_, name, "HTTP_Connect_2");
}

std::vector<VizavaRun> Road::SetupRuns() const
{
    return run_->VizavaRuns();
}

// Re-reads the records up to 50 times, 100 ms apart (about 5 s). If fewer than atLeast starts
// appear by then, it returns what it last read.
std::vector<ProductStart> Road::ProductStarts(size_t atLeast) const
{
    std::vector<ProductStart> starts;
    for (int i = 0; i < 50; ++i) {
        starts = run_->ProductStarts();
        if (starts.size() >= atLeast)
            break;
        Sleep(100);
    }
    return starts;
}

std::vector<std::string> Road::TempEntries() const
{
    return FolderEntries(run_->TempDir());
}

bool Road::InProgram(const std::string& name) const
{
    return FileExists(run_->InProgram(name));
}

// Each thread gets copies of the row's name and body, and the SCOPED_TRACE inside it labels that
// thread's failures. An ASSERT failure inside a body returns only from that body. All threads are
// joined before the function returns.
void SideBySide(const std::vector<std::pair<const char*, std::function<void()>>>& rows)
{
    std::vector<std::thread> threads;
    for (const auto& [name, body] : rows)
        threads.emplace_back([name, body] {
            SCOPED_TRACE(name);
            body();
        });
    for (std::thread& t : threads)
        t.join();
}

// An entry counts if it begins with "SETUP_". When withFile is given, the entry must also be
// longer than withFile and end with it.
bool HasWorkFolder(const Road& r, const std::string& withFile)
{
    for (const std::string& entry : r.TempEntries())
        if (entry.rfind("SETUP_", 0) == 0 &&
            (withFile.empty() || (entry.size() > withFile.size() &&
                                  entry.compare(entry.size() - withFile.size(), std::string::npos, withFile) == 0)))
            return true;
    return false;
}

bool Has(const std::vector<std::string>& messages, const std::string& text)
{
    for (const std::string& m : messages)
        if (m == text)
            return true;
    return false;
}

// rfind(prefix, 0) == 0 is a starts-with test. An empty prefix matches every message.
std::vector<std::string> Starting(const std::vector<std::string>& messages, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& m : messages)
        if (m.rfind(prefix, 0) == 0)
            found.push_back(m);
    return found;
}

} // namespace road
