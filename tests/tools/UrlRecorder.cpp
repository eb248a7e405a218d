// UrlRecorder: stands in for the web browser in the tests' Wine prefix. The prefix's http and https
// handlers start it with the address to open; it appends one line to the file that the variable
// STUB_URL_RECORD names (UrlRecorder.log beside itself when the variable is not set) and ends. The
// line holds every argument it got, each in square brackets, so that a test sees exactly what the
// shell handed over, and no browser ever starts.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string RecordPath()
{
    char buf[MAX_PATH * 2] = {};
    const DWORD n = GetEnvironmentVariableA("STUB_URL_RECORD", buf, sizeof buf);
    if (n > 0 && n < sizeof buf)
        return buf;
    GetModuleFileNameA(nullptr, buf, MAX_PATH);
    std::string path = buf;
    return path.substr(0, path.find_last_of('\\') + 1) + "UrlRecorder.log";
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    std::string line;
    for (int i = 1; i < __argc; ++i)
        line += "[" + std::string(__argv[i]) + "]";
    line += "\r\n";
    // Several recorders may write at once: wait for the file for up to five seconds.
    const std::string path = RecordPath();
    for (int attempt = 0; attempt < 500; ++attempt) {
        HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            const BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            CloseHandle(file);
            return ok && written == line.size() ? 0 : 1;
        }
        Sleep(10);
    }
    return 2;
}
