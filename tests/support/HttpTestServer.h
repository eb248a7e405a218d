// The local HTTP test server (tests/tools/http_test_server.py, started by the ctest fixture
// "http_server") as the tests see it: its address, and folders of its file route that a test fills
// and whose fetches it reads back from the server's file log.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

std::string HttpServerDir();  // the server's folder (port, requests.log, files, files.log)
std::string HttpServerUrl();  // "http://127.0.0.1:<port>"

// One response of the file route, as the server logged it when the response had ended.
struct ServedRequest {
    std::string method;     // GET or HEAD
    std::string path;       // the request path as sent, options included
    std::string file;       // the file asked for, below the files folder ("<folder>/<name>")
    int status = 0;
    long long bytesSent = 0;
    long long fileSize = -1;  // -1: no such file
};

// The responses for files of the folder folderName (below the files folder) in log order: for folders
// that a ctest fixture filled before the test.
std::vector<ServedRequest> ServedRequestsOf(const std::string& folderName);

// A fresh folder below the server's files folder, removed with its files when the object goes.
class ServedFolder {
public:
    explicit ServedFolder(const std::string& tag = "f");
    // The folder of exactly that name (for a URL that a fixture wrote into a package), emptied first.
    struct ExactName {
        std::string name;
    };
    explicit ServedFolder(const ExactName& exact);
    ~ServedFolder();
    ServedFolder(const ServedFolder&) = delete;
    ServedFolder& operator=(const ServedFolder&) = delete;

    const std::string& Dir() const { return dir_; }    // Windows path
    const std::string& Name() const { return name_; }  // its name below the files folder
    // The folder's URL without a trailing "/": options "" (whole files), "cut=N", "slow=C,MS",
    // "status=CODE", "silent=1" (or "silent=GET"), "stall=N", "hold=S", "endless=1", "length=N",
    // "only3=1" (the others for the downloads' requests only), or several joined by "/" (e.g.
    // "slow=4096,50/cut=100000"); tests/tools/http_test_server.py says what each does.
    std::string Url(const std::string& options = "") const;
    std::string FileUrl(const std::string& name, const std::string& options = "") const;

    bool Put(const std::string& name, const std::string& data) const;
    bool PutCopy(const std::string& name, const std::string& sourcePath) const;

    // This folder's responses in log order, all or for one file name.
    std::vector<ServedRequest> Requests() const;
    std::vector<ServedRequest> RequestsFor(const std::string& name) const;
    // Waits until at least count responses of this folder are logged; false after timeoutMs.
    bool WaitForRequests(size_t count, unsigned long timeoutMs) const;

private:
    std::string name_, dir_;
};

} // namespace testing_support
