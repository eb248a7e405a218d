// Utils, message-box front end: boxes of four kinds (error, attention, yes/no and OK/cancel
// confirmation) with their default captions and buttons, shown by KMsgBox.
#pragma once

#include <cstdint>
#include <string>

// Default captions of the seven buttons in the order OK, Cancel, Yes, No, Abort, Retry, Ignore, and
// the default titles of the box kinds: 0 error, 1 attention, 2 confirmation.
extern const char* const kDefaultButtonCaptions;  // "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|"
extern const char* const kMsgBoxKindCaptions;     // "|Error|Attention|Confirm|"

// ownerMode: 0 puts the caption as a bold heading above the text, 1 shows the text plain, 2 plain with
// the Close command grey; the box then belongs to the active window. A value of 3 or more is the
// handle of the window that owns the box. Charsets 177 and 178 lay the text out right to left.
// Returns the result id of the chosen button (IDOK, IDYES ...), 0 when no button was chosen.
int ShowMsgBox(intptr_t ownerMode, const std::string& text, const std::string& caption,
               const std::string& buttonCaptions, int charset, uint32_t flags, int timeoutMs);
void ShowErrorBox(intptr_t ownerMode, const std::string& text, const std::string& caption,
                  const std::string& buttonCaptions, int charset);
void ShowAttentionBox(intptr_t ownerMode, const std::string& text, const std::string& caption,
                      const std::string& buttonCaptions, int charset, int timeoutMs);
bool ConfirmYesNo(intptr_t ownerMode, const std::string& text, const std::string& caption,
                  const std::string& buttonCaptions, int charset, int timeoutMs);
bool ConfirmOkCancel(intptr_t ownerMode, const std::string& text, const std::string& caption,
                     const std::string& buttonCaptions, int charset);
// An empty caption becomes the title of the kind, an empty caption list the default list.
void FillMsgBoxDefaults(int kind, std::string& caption, std::string& buttonCaptions);
