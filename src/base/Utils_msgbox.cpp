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

// A box of a kind: the kind's default caption and buttons where the caller gives none.
[[gnu::noinline]] int ShowBoxOfKind(int kind, intptr_t ownerMode, const std::string& text, const std::string& caption,
                                    const std::string& buttonCaptions, int charset, uint32_t flags, int timeoutMs)
{
    std::string title = caption, buttons = buttonCaptions;
    FillMsgBoxDefaults(kind, title, buttons);
    return ShowMsgBox(ownerMode, text, title, buttons, charset, flags, timeoutMs);
}

} // namespace

int ShowMsgBox(intptr_t ownerMode, const std::string& text, const std::string& caption,
               const std::string& buttonCaptions, int charset, uint32_t flags, int timeoutMs)
{
    if (charset == HEBREW_CHARSET || charset == ARABIC_CHARSET)
        flags |= MB_RIGHT | MB_RTLREADING;
    std::string shown;
    if (ownerMode == 0) {
        const bool kindTitle = std::string(kMsgBoxKindCaptions).find(caption) != std::string::npos;
        AssignConcat(shown, {"<<b>", kindTitle ? UpperText(caption) : caption, "</b><P><P>", text, "<P>"});
    } else {
        shown = text;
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
    ShowBoxOfKind(kKindError, ownerMode, text, caption, buttonCaptions, charset, MB_OK | MB_ICONHAND, 0);
}

void ShowAttentionBox(intptr_t ownerMode, const std::string& text, const std::string& caption,
                      const std::string& buttonCaptions, int charset, int timeoutMs)
{
    ShowBoxOfKind(kKindAttention, ownerMode, text, caption, buttonCaptions, charset, MB_OK | MB_ICONEXCLAMATION,
                  timeoutMs);
}

bool ConfirmYesNo(intptr_t ownerMode, const std::string& text, const std::string& caption,
                  const std::string& buttonCaptions, int charset, int timeoutMs)
{
    return ShowBoxOfKind(kKindConfirm, ownerMode, text, caption, buttonCaptions, charset, MB_YESNO | MB_ICONQUESTION,
                         timeoutMs) == IDYES;
}

bool ConfirmOkCancel(intptr_t ownerMode, const std::string& text, const std::string& caption,
                     const std::string& buttonCaptions, int charset)
{
    return ShowBoxOfKind(kKindConfirm, ownerMode, text, caption, buttonCaptions, charset, MB_OKCANCEL | MB_ICONQUESTION,
                         0) == IDOK;
}
