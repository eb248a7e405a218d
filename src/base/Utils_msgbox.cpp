// Utils, message-box front end: the box kinds with their default captions and buttons, on top of
// KMsgBox (see Utils_msgbox.h).
#include "Utils_msgbox.h"

#include "KMsgBox.h"
#include "KSUB.h"
#include "Utils_diag.h"
#include "Utils_text.h"

const char* const kDefaultButtonCaptions = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";
const char* const kMsgBoxKindCaptions = "|Error|Attention|Confirm|";

namespace {

const int kKindError = 0;
const int kKindAttention = 1;
const int kKindConfirm = 2;

} // namespace

int ShowMsgBox(intptr_t ownerMode, const std::string& text, const std::string& caption,
               const std::string& buttonCaptions, int charset, uint32_t flags, int timeoutMs)
{
    if (charset == HEBREW_CHARSET || charset == ARABIC_CHARSET)
        flags |= MB_RIGHT | MB_RTLREADING;
    std::string shown = text;
    if (ownerMode == 0) {
        const std::string heading = std::string(kMsgBoxKindCaptions).find(caption) != std::string::npos
                                        ? UpperText(caption)
                                        : caption;
        shown = "<<b>" + heading + "</b><P><P>" + text + "<P>";
    }
    if (ownerMode == 2)
        flags |= kMsgBoxNoCloseFlag;
    const HWND owner = ownerMode >= 3 ? reinterpret_cast<HWND>(ownerMode) : GetActiveWindow();
    const int result = ShowMsgBoxWindow(owner, shown, caption, buttonCaptions,
                                        flags | MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST, timeoutMs);
    // A quit that arrived while the box was open waits again for the caller's loop; the pause after
    // the box would take it off the queue, so it is posted once more after the pause.
    MSG quit{};
    const bool quitWaiting = PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE &&
                             quit.message == WM_QUIT;
    WaitYielding(0, 100);
    if (quitWaiting)
        PostQuitMessage(static_cast<int>(quit.wParam));
    return result;
}

void FillMsgBoxDefaults(int kind, std::string& caption, std::string& buttonCaptions)
{
    if (caption.empty())
        caption = SUB::GetItem(kMsgBoxKindCaptions, kind, "");
    if (buttonCaptions.empty())
        buttonCaptions = kDefaultButtonCaptions;
}

void ShowErrorBox(intptr_t ownerMode, const std::string& text, const std::string& caption,
                  const std::string& buttonCaptions, int charset)
{
    std::string title = caption, buttons = buttonCaptions;
    FillMsgBoxDefaults(kKindError, title, buttons);
    ShowMsgBox(ownerMode, text, title, buttons, charset, MB_OK | MB_ICONHAND, 0);
}

void ShowAttentionBox(intptr_t ownerMode, const std::string& text, const std::string& caption,
                      const std::string& buttonCaptions, int charset, int timeoutMs)
{
    std::string title = caption, buttons = buttonCaptions;
    FillMsgBoxDefaults(kKindAttention, title, buttons);
    ShowMsgBox(ownerMode, text, title, buttons, charset, MB_OK | MB_ICONEXCLAMATION, timeoutMs);
}

bool ConfirmYesNo(intptr_t ownerMode, const std::string& text, const std::string& caption,
                  const std::string& buttonCaptions, int charset, int timeoutMs)
{
    std::string title = caption, buttons = buttonCaptions;
    FillMsgBoxDefaults(kKindConfirm, title, buttons);
    return ShowMsgBox(ownerMode, text, title, buttons, charset, MB_YESNO | MB_ICONQUESTION, timeoutMs) == IDYES;
}

bool ConfirmOkCancel(intptr_t ownerMode, const std::string& text, const std::string& caption,
                     const std::string& buttonCaptions, int charset)
{
    std::string title = caption, buttons = buttonCaptions;
    FillMsgBoxDefaults(kKindConfirm, title, buttons);
    return ShowMsgBox(ownerMode, text, title, buttons, charset, MB_OKCANCEL | MB_ICONQUESTION, 0) == IDOK;
}
