// StubSetup, web package: a setup file that carries no files of its own but names where its real
// setup file lies. The setup run takes that file from beside the program or from the named folder, or
// downloads it into the temporary folder, checks that it carries the running package's setup token,
// and runs it through ExtractAndRun as a plain setup file is run. Whatever the outcome, nothing of the
// step stays in the temporary folder. Texts come from the running package's language table.
#pragma once

#include <string>

class TGFileInfo;

// The web branch of the setup run: writes the agent copy into the work folder when agentName is set,
// takes the program's folder as the source when the setup file lies there (unless the package says
// "no local copy"), then RunWebSetup.
void RunWebPackage(const std::string& agentName);

// The whole web step: fetch (or find) setupFileName at source, check its token, run it, remove a
// downloaded copy, report a failure in one error box. Sets the process exit code: the started
// program's, kExitUserCancelled for a declined question or an aborted download, kExitSetupFailed for
// every other failure.
void RunWebSetup(const std::string& workFolder, const std::string& source, const std::string& setupFileName);

// True when both packages carry a well-formed setup token and the two are exactly equal (letter case
// counts). A missing or malformed token item on either side never matches.
bool SameSetupToken(const TGFileInfo& fetched, const TGFileInfo& running);

// ---- Pure parts and test hooks, open to the tests ---------------------------------------------------

// A setup file or agent name that may be joined to a folder: a name under the extraction's safe-name
// rule without any folder part.
bool IsPlainFileName(const std::string& name);

// The agent copy of a web package's own file image: cut at its stored package size S when
// 0 < S < the image's size, then the trailer's agent byte (the fifth byte from the end) set to 1.
std::string WebAgentImage(const std::string& image);

// The download question: the "s11" text with every "<SIZE>" replaced by the megabytes of sizeText
// (0 when it is no number).
std::string DownloadQuestion(const std::string& text, const std::string& sizeText);

// Whether path names an existing file other than the running program's own file.
bool IsOtherExistingFile(const std::string& path);

// The connection test of the web step (TestInternetConnection unless a test sets another); null
// restores it.
using ConnectionTestFn = bool (*)(std::string& errText);
void SetWebConnectionTest(ConnectionTestFn test);
