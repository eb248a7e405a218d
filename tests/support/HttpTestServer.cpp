// The local HTTP test server as the tests see it (see HttpTestServer.h).
#include "HttpTestServer.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "TestSupport.h"

namespace testing_support {

std::string HttpServerDir()
{
    // The path comes from a preprocessor macro.
    return TEST_HTTP_SERVER_DIR;
}

std::string HttpServerUrl()
{
    // The port file's bytes are appended unchanged.
    return "http://127.0.0.1:" + ReadBytes(HttpServerDir() + "\\port");
}

ServedFolder::ServedFolder(const std::string& tag)
{
    // The counter is shared by every ServedFolder of the process, so two folders with the same tag
    // get different numbers.
    static std::atomic<unsigned> counter{0};
    for (;;) {
        name_ = tag + "_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter++);
        dir_ = HttpServerDir() + "\\files\\" + name_;
        // The next number is tried only when the name is taken; any other failure ends the loop
        // with the folder not made.
        if (CreateDirectoryA(dir_.c_str(), nullptr) || GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
}

ServedFolder::ServedFolder(const ExactName& exact)
{
    name_ = exact.name;
    dir_ = HttpServerDir() + "\\files\\" + name_;
    // Removing anything left from before means the test starts with an empty folder of that name.
    RemoveTree(dir_);
    CreateDirectoryA(dir_.c_str(), nullptr);
}

ServedFolder::~ServedFolder()
{
    RemoveTree(dir_);
}

std::string ServedFolder::Url(const std::string& options) const
{
    // Options go between the files route and the folder: options "cut=100" with name "f_12_0"
    // gives ".../files/cut=100/f_12_0".
    return HttpServerUrl() + "/files/" + (options.empty() ? "" : options + "/") + name_;
}

std::string ServedFolder::FileUrl(const std::string& name, const std::string& options) const
{
    return Url(options) + "/" + name;
}

bool ServedFolder::Put(const std::string& name, const std::string& data) const
{
    return WriteBytes(dir_ + "\\" + name, data);
}

bool ServedFolder::PutCopy(const std::string& name, const std::string& sourcePath) const
{
    return CopyFileA(sourcePath.c_str(), (dir_ + "\\" + name).c_str(), FALSE) != FALSE;
}

std::vector<ServedRequest> ServedFolder::Requests() const
{
    return ServedRequestsOf(name_);
}

std::vector<ServedRequest> ServedRequestsOf(const std::string& folderName)
{
    std::vector<ServedRequest> requests;
    const std::string log = ReadBytes(HttpServerDir() + "\\files.log");
    // The trailing "/" keeps folder "f_1" from matching files of "f_12".
    const std::string prefix = folderName + "/";
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        // A last line with no newline is still read, since end then takes the log's size.
        if (end == std::string::npos)
            end = log.size();
        const std::vector<std::string> f = TabFields(log.substr(at, end - at));
        at = end + 1;
        // Lines without exactly six tab fields, or for other folders, are skipped; numbers that do
        // not parse become 0.
        if (f.size() != 6 || f[2].rfind(prefix, 0) != 0)
            continue;
        requests.push_back({f[0], f[1], f[2], std::atoi(f[3].c_str()), std::atoll(f[4].c_str()),
                            std::atoll(f[5].c_str())});
    }
    return requests;
}

std::vector<ServedRequest> ServedFolder::RequestsFor(const std::string& name) const
{
    std::vector<ServedRequest> matching;
    for (const ServedRequest& request : Requests())
        if (request.file == name_ + "/" + name)
            matching.push_back(request);
    return matching;
}

bool ServedFolder::WaitForRequests(size_t count, unsigned long timeoutMs) const
{
    const DWORD start = GetTickCount();
    // The whole log is reread every 20 ms; the unsigned tick subtraction stays right across a
    // GetTickCount wrap.
    while (Requests().size() < count) {
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

} // namespace testing_support
