// Reads the stand-ins' record files (see StandInRecord.h).
#include "StandInRecord.h"

#include <algorithm>
#include <cstdlib>

#include "TestSupport.h"
#include "Utils_text.h"

namespace testing_support {

namespace {

DWORD ToPid(const std::string& text)
{
    // Empty or non-numeric text gives 0, so a missing "pid" key yields pid 0.
    return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
}

} // namespace

std::string VizavaStandInPath()
{
    return std::string(TEST_BUILD_DIR) + "\\fixtures\\standins\\Vizava.exe";
}

std::string ProductStandInPath()
{
    return std::string(TEST_BUILD_DIR) + "\\fixtures\\standins\\Product.exe";
}

std::string VizavaSettingsText(const std::vector<std::pair<std::string, std::string>>& options)
{
    std::string text;
    // For example, {{"exit","3"},{"atom","keep"}} gives "exit=3\r\natom=keep\r\n".
    for (const auto& [key, value] : options)
        text += key + "=" + value + "\r\n";
    return text;
}

std::string RecordBlock::Get(const std::string& key, const std::string& fallback) const
{
    // Linear search that returns the first match, so a repeated key gives its earliest value.
    for (const auto& [k, v] : lines)
        if (k == key)
            return v;
    return fallback;
}

std::vector<std::string> RecordBlock::All(const std::string& key) const
{
    std::vector<std::string> values;
    for (const auto& [k, v] : lines)
        if (k == key)
            values.push_back(v);
    return values;
}

bool RecordBlock::Has(const std::string& key) const
{
    return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.first == key; });
}

std::vector<RecordBlock> ReadRecordBlocks(const std::string& path)
{
    std::vector<RecordBlock> blocks;
    for (const std::string& line : TextLines(ReadBytes(path))) {
        // A header needs at least one character between the brackets: "[vizava]" gives kind
        // "vizava". "[]" is not a header and, having no '=', is dropped.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            blocks.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        // The split is at the first '=', so values may hold '=': "arg=/X=1" gives key "arg" and
        // value "/X=1". Lines before the first header are dropped.
        const size_t eq = line.find('=');
        if (!blocks.empty() && eq != std::string::npos)
            blocks.back().lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return blocks;
}

int VizavaRun::CountArgs(const std::string& prefix) const
{
    return static_cast<int>(std::count_if(args.begin(), args.end(),
                                          [&](const std::string& arg) { return StartsWithText(prefix, arg, true); }));
}

std::optional<std::string> VizavaRun::ArgValue(const std::string& prefix) const
{
    for (const std::string& arg : args)
        if (StartsWithText(prefix, arg, true))
            return arg.substr(prefix.size());
    return std::nullopt;
}

std::vector<VizavaRun> ReadVizavaRuns(const std::string& path)
{
    std::vector<VizavaRun> runs;
    for (const RecordBlock& block : ReadRecordBlocks(path)) {
        if (block.kind == "vizava") {
            VizavaRun run;
            run.pid = ToPid(block.Get("pid"));
            run.tid = ToPid(block.Get("tid"));
            run.commandLine = block.Get("cmdline");
            run.args = block.All("arg");
            run.workDir = block.Get("cwd");
            run.exePath = block.Get("exe");
            run.show = block.Get("show");
            run.temp = block.Get("temp");
            run.files = block.All("file");
            run.thId = block.Get("th_id");
            run.atom = block.Get("atom");
            // These flags are true only for the exact texts "deleted" and "1".
            run.atomDeleted = block.Get("atom_action") == "deleted";
            run.marker = block.Get("marker");
            run.copyTo = block.Get("copy_to");
            run.copyOk = block.Get("copy_ok") == "1";
            run.dialogPid = ToPid(block.Get("dialog_pid"));
            run.raw = block;
            runs.push_back(run);
        } else if (block.kind == "end") {
            const DWORD pid = ToPid(block.Get("pid"));
            // An end block goes to the newest run with its pid that has not ended yet. When a pid
            // is reused, each end pairs with the latest open start; an end with no match is
            // dropped.
            for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
                if (it->pid != pid || it->ended)
                    continue;
                it->ended = true;
                it->filesAtEnd = block.All("file");
                it->crashed = block.Get("crash") == "1";
                // A missing "exit" key reads as exit code 0.
                it->exitCode = std::strtoul(block.Get("exit", "0").c_str(), nullptr, 10);
                break;
            }
        }
    }
    return runs;
}

bool ProductStart::Ended() const
{
    // True only for an event that is exactly "end", not for "quit:ending".
    return std::find(events.begin(), events.end(), "end") != events.end();
}

std::vector<ProductStart> ReadProductStarts(const std::string& path)
{
    std::vector<ProductStart> starts;
    for (const RecordBlock& block : ReadRecordBlocks(path)) {
        const DWORD pid = ToPid(block.Get("pid"));
        if (block.kind == "product") {
            ProductStart start;
            start.pid = pid;
            start.commandLine = block.Get("cmdline");
            start.workDir = block.Get("cwd");
            start.exePath = block.Get("exe");
            start.show = block.Get("show");
            start.caption = block.Get("caption");
            start.mode = block.Get("mode");
            starts.push_back(start);
            continue;
        }
        // Any block whose kind is not "product" becomes an event of the newest start with the same
        // pid. Kind "close" with action "closing" gives "close:closing"; kind "end" with no action
        // gives "end". Blocks with no matching start are dropped.
        for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
            if (it->pid != pid)
                continue;
            const std::string action = block.Get("action");
            it->events.push_back(action.empty() ? block.kind : block.kind + ":" + action);
            break;
        }
    }
    return starts;
}

} // namespace testing_support
