/*
 * Creates dialog windows from binary templates and runs the modal ones in a message loop of their
 * own. The public creation functions read a template from memory or a resource, then go to
 * MakeDialog directly for a modeless dialog or through RunModalDialog for a modal one. Messages
 * reach the caller's procedure by way of DefDlgProc. The record in the shared state's dialogs map
 * ties the parts together: EndDialog only marks it ended and hides the window, and RunModal
 * notices the mark, destroys the window and returns the stored result.
 */
#include "platform/window/PF_Dialog.h"

#include "platform/resources/PF_Resources.h"
#include "platform/text/PF_Text.h"
#include "platform/user/PF_MessageLoop.h"
#include "platform/window/PF_Paint.h"
#include "platform/window/PF_Window.h"
#include "platform/window/PF_WindowSystemState.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace platform
{

using namespace windowsystem;

namespace
{
constexpr size_t TEMPLATE_FIXED_BYTES = 22;
constexpr size_t TITLE_MAX_UNITS = 256;
constexpr int32_t DIALOG_EXTRA_BYTES = 24;
// The longest a modal loop waits at once when no timer is due sooner: the
// display backend is polled at least this often.
constexpr uint32_t MODAL_POLL_MS = 10;

struct TemplateInfo
{
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string title;
};

// The list is built on first use, so a listener can be registered during static initialisation.
std::vector<std::pair<ModalIdleCallback, void*>>& IdleListeners()
{
    static std::vector<std::pair<ModalIdleCallback, void*>> listeners;
    return listeners;
}

// Puts the low byte first whatever the machine's byte order, and needs no alignment: bytes 34 12
// (hex) give 0x1234.
uint16_t Read16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Read32(const unsigned char* p)
{
    return static_cast<uint32_t>(Read16(p)) | (static_cast<uint32_t>(Read16(p + 2)) << 16);
}

// Reads a template; size is what the bytes may hold (SIZE_MAX for a template
// in memory, which must then be complete). False when the fixed part does
// not fit.
bool ReadTemplate(const void* data, size_t size, TemplateInfo& info)
{
    if (data == nullptr || size < TEMPLATE_FIXED_BYTES)
        return false;
    // The offsets follow the packed DLGTEMPLATE layout: two 32-bit styles, a 16-bit item count
    // that is passed over, then four signed 16-bit values. The title is taken from byte 22, which
    // is its place when the menu and class fields are one 16-bit word each.
    const auto* p = static_cast<const unsigned char*>(data);
    info.style = Read32(p);
    info.exStyle = Read32(p + 4);
    info.x = static_cast<int16_t>(Read16(p + 10));
    info.y = static_cast<int16_t>(Read16(p + 12));
    info.cx = static_cast<int16_t>(Read16(p + 14));
    info.cy = static_cast<int16_t>(Read16(p + 16));
    std::u16string title;
    for (size_t i = 0; i < TITLE_MAX_UNITS; ++i)
    {
        const size_t at = TEMPLATE_FIXED_BYTES + 2 * i;
        // The subtraction cannot wrap, since size was checked above. With size 26 two units fit:
        // at i = 2 the test is 4 < 6 and reading stops, so an unterminated title is cut rather
        // than read past the end.
        if (size - TEMPLATE_FIXED_BYTES < 2 * i + 2)
            break;
        const char16_t unit = static_cast<char16_t>(Read16(p + at));
        if (unit == 0)
            break;
        title.push_back(unit);
    }
    info.title = Utf16ToAnsi(title);
    return true;
}

// Registers the class when the first dialog needs it; later calls find it already there.
bool EnsureDialogClass()
{
    if (IsClassRegistered(DIALOG_CLASS_NAME, CurrentModule()))
        return true;
    WindowClassSpec spec;
    spec.name = DIALOG_CLASS_NAME;
    spec.module = CurrentModule();
    spec.style = CS_DBLCLKS;
    spec.proc = &DefDlgProc;
    spec.extraBytes = DIALOG_EXTRA_BYTES;
    return RegisterClass(spec) != 0;
}

WindowHandle MakeDialog(ModuleHandle module, const TemplateInfo& info, WindowHandle owner, DialogProc proc,
                        intptr_t initParam)
{
    State& s = S();
    if (proc == nullptr || !EnsureDialogClass())
        return {};
    const WindowSystemSettings& m = s.settings;
    // These two bits are acted on here and kept from CreateWindowEx; later tests for them must
    // read info.style, not style.
    uint32_t style = info.style & ~(DS_MODALFRAME | DS_CENTER);
    uint32_t exStyle = info.exStyle | ((info.style & DS_MODALFRAME) != 0 ? WS_EX_DLGMODALFRAME : 0);
    const bool child = (style & WS_CHILD) != 0;
    if (child && !IsWindow(owner))
        return {};
    // The client size from dialog units, then the frame around it.
    Rect outer{0, 0, info.cx * m.dialogBaseUnitX / 4, info.cy * m.dialogBaseUnitY / 8};
    AdjustWindowRectEx(outer, style, false, exStyle);
    const int32_t width = outer.Width();
    const int32_t height = outer.Height();
    int32_t x = 0;
    int32_t y = 0;
    if ((info.style & DS_CENTER) != 0 && !child)
    {
        // Centres the whole frame in the work area: 400 pixels wide in a work area from 0 to 1920
        // puts x at 760.
        x = m.workArea.left + (m.workArea.Width() - width) / 2;
        y = m.workArea.top + (m.workArea.Height() - height) / 2;
    }
    else
    {
        x = info.x * m.dialogBaseUnitX / 4;
        y = info.y * m.dialogBaseUnitY / 8;
        // A top-level dialog's position is relative to its owner's client area and must become
        // screen coordinates. A child's stays relative to its parent.
        if (!child && IsWindow(owner))
        {
            Point origin{0, 0};
            ClientToScreen(owner, origin);
            x += origin.x;
            y += origin.y;
        }
    }
    const bool visible = (style & WS_VISIBLE) != 0;
    // Created hidden even if the template asks for WS_VISIBLE, so the procedure can fill the
    // dialog in before it is shown.
    WindowHandle dialog = CreateWindowEx(exStyle, DIALOG_CLASS_NAME, info.title.c_str(), style & ~WS_VISIBLE,
                                         x, y, width, height, owner, MenuHandle{}, module, nullptr);
    if (!dialog)
        return {};
    // The record must exist before WM_INITDIALOG is sent, because EndDialog called from that
    // handler fails without one.
    s.dialogs[dialog.id] = DialogRecord{};
    SetWindowLongPtr(dialog, DWLP_DLGPROC, reinterpret_cast<intptr_t>(proc));
    // A non-zero answer asks for the default focus; zero means the procedure has placed the focus
    // itself. The handler may also destroy the window, hence the IsWindow tests.
    if (SendMessage(dialog, WM_INITDIALOG, 0, initParam) != 0 && IsWindow(dialog))
        SetFocus(dialog);
    if (!IsWindow(dialog))
        return {};
    if (visible)
        ShowWindow(dialog, SW_SHOW);
    return dialog;
}

bool ResourceTemplate(ModuleHandle module, uint32_t resourceId, TemplateInfo& info)
{
    const unsigned char* data = nullptr;
    size_t size = 0;
    // Larger ids are refused because the cast would fold them onto another resource: 0x10001 would
    // become 1.
    if (resourceId > 0xFFFF ||
        !FindResource(module, DIALOG_RESOURCE_TYPE, static_cast<uint16_t>(resourceId), data, size))
        return false;
    return ReadTemplate(data, size, info);
}

// A dialog destroyed without EndDialog also counts as ended, so its modal loop cannot wait
// forever.
bool Ended(WindowHandle dialog)
{
    auto& dialogs = S().dialogs;
    auto it = dialogs.find(dialog.id);
    return it == dialogs.end() || it->second.ended || !IsWindow(dialog);
}

void TellIdleListeners()
{
    // A listener may remove itself (or others): work on a copy.
    auto listeners = IdleListeners();
    for (const auto& [callback, context] : listeners)
    {
        auto& live = IdleListeners();
        // The live list is searched before each call, so a listener removed earlier in this pass
        // is not called with a context that may be gone. One added during the pass waits for the
        // next.
        if (std::find(live.begin(), live.end(), std::make_pair(callback, context)) != live.end())
            callback(context);
    }
}

// Runs the dialog's modal loop; answers its result.
intptr_t RunModal(WindowHandle dialog)
{
    State& s = S();
    ++s.modalDepth;
    Msg msg;
    while (!Ended(dialog))
    {
        // The empty window handle takes messages for other windows too, so modeless windows keep
        // working while the dialog is up.
        if (PeekMessage(msg, WindowHandle{}, 0, 0, PM_REMOVE))
        {
            if (msg.message == WM_QUIT)
            {
                // The loop ends; the quit stays for the loop outside.
                PostQuitMessage(static_cast<int32_t>(msg.wParam));
                break;
            }
            if (msg.message == WM_PAINT)
            {
                DispatchMessage(msg);
                Rect left;
                if (GetUpdateRect(msg.window, left, false))
                    ValidateRect(msg.window, nullptr); // a careless painter cannot keep the loop busy
                continue;
            }
            if (!IsDialogMessage(dialog, msg))
            {
                TranslateMessage(msg);
                DispatchMessage(msg);
            }
            continue;
        }
        // Pumping may have queued messages, so the queue is drained again before the loop counts
        // as idle.
        if (PumpPendingMessages() > 0)
            continue;
        TellIdleListeners();
        // A listener may have ended the dialog; checking here avoids one needless wait.
        if (Ended(dialog))
            break;
        const uint32_t next = TimeToNextTimer();
        // The wait stays between 1 and 10 ms: a timer due in 0 gives 1, in 4 gives 4, in 250 gives
        // 10.
        WaitMessage(next == NO_TIMER ? MODAL_POLL_MS : std::clamp<uint32_t>(next, 1, MODAL_POLL_MS));
    }
    --s.modalDepth;
    intptr_t result = 0;
    auto it = s.dialogs.find(dialog.id);
    if (it != s.dialogs.end())
    {
        // The result is copied out before the window is destroyed. It is still 0 if WM_QUIT broke
        // the loop, and in that case EndDialog has not run, so the owner is enabled here.
        result = it->second.result;
        if (it->second.disabledOwner)
            EnableWindow(it->second.disabledOwner, true);
        it->second.disabledOwner = WindowHandle{};
    }
    DestroyWindow(dialog);
    return result;
}

intptr_t RunModalDialog(ModuleHandle module, const TemplateInfo& info, WindowHandle owner, DialogProc proc,
                        intptr_t initParam)
{
    // The owner of a modal dialog is a top-level window.
    WindowHandle top = owner;
    while (top && (GetWindowLongPtr(top, GWL_STYLE) & WS_CHILD) != 0)
        top = GetParent(top);
    TemplateInfo popup = info;
    popup.style &= ~WS_CHILD;
    // The owner is disabled before the dialog starts, so that the dialog's
    // own start-up already finds it so.
    const bool disable = top && IsWindowEnabled(top);
    if (disable)
        EnableWindow(top, false);
    WindowHandle dialog = MakeDialog(module, popup, top, proc, initParam);
    // If WM_INITDIALOG already called EndDialog, the owner was not yet in the record and is
    // enabled here. RunModal then skips its loop, destroys the window and returns the stored
    // result; -1 means no dialog was created.
    if (!dialog || Ended(dialog))
    {
        if (disable)
            EnableWindow(top, true);
        return dialog ? RunModal(dialog) : -1;
    }
    State& s = S();
    // From here on EndDialog or RunModal gives the owner back, whichever comes first.
    if (disable)
        s.dialogs[dialog.id].disabledOwner = top;
    // Shown even if the template lacks WS_VISIBLE, as the user could not answer a hidden modal
    // dialog.
    if (!Ended(dialog) && !IsWindowVisible(dialog))
        ShowWindow(dialog, SW_SHOW);
    return RunModal(dialog);
}
} // namespace

intptr_t DialogBoxIndirectParam(ModuleHandle module, const void* dialogTemplate, WindowHandle owner,
                                DialogProc proc, intptr_t initParam)
{
    TemplateInfo info;
    if (!ReadTemplate(dialogTemplate, SIZE_MAX, info))
        return -1;
    return RunModalDialog(module, info, owner, proc, initParam);
}

intptr_t DialogBoxParam(ModuleHandle module, uint32_t resourceId, WindowHandle owner, DialogProc proc,
                        intptr_t initParam)
{
    TemplateInfo info;
    if (!ResourceTemplate(module, resourceId, info))
        return -1;
    return RunModalDialog(module, info, owner, proc, initParam);
}

WindowHandle CreateDialogIndirectParam(ModuleHandle module, const void* dialogTemplate, WindowHandle owner,
                                       DialogProc proc, intptr_t initParam)
{
    TemplateInfo info;
    if (!ReadTemplate(dialogTemplate, SIZE_MAX, info))
        return {};
    return MakeDialog(module, info, owner, proc, initParam);
}

WindowHandle CreateDialogParam(ModuleHandle module, uint32_t resourceId, WindowHandle owner, DialogProc proc,
                               intptr_t initParam)
{
    TemplateInfo info;
    if (!ResourceTemplate(module, resourceId, info))
        return {};
    return MakeDialog(module, info, owner, proc, initParam);
}

bool EndDialog(WindowHandle dialog, intptr_t result)
{
    auto& dialogs = S().dialogs;
    auto it = dialogs.find(dialog.id);
    if (it == dialogs.end() || !IsWindow(dialog))
        return false;
    it->second.ended = true;
    it->second.result = result;
    // The owner comes back before the dialog goes, so that it can take the activation.
    if (it->second.disabledOwner)
    {
        WindowHandle owner = it->second.disabledOwner;
        // Cleared before the call so that RunModal does not enable the owner a second time.
        it->second.disabledOwner = WindowHandle{};
        EnableWindow(owner, true);
    }
    ShowWindow(dialog, SW_HIDE);
    return true;
}

// Packs the vertical unit into the high word and the horizontal into the low: 8 and 16 give
// 0x00100008.
int32_t GetDialogBaseUnits()
{
    const WindowSystemSettings& m = S().settings;
    return static_cast<int32_t>((static_cast<uint32_t>(m.dialogBaseUnitY) << 16) |
                                (static_cast<uint32_t>(m.dialogBaseUnitX) & 0xFFFF));
}

// Gives the dialog's own procedure the first look; a zero answer means not handled and leads to
// the defaults below. Messages that arrive during creation, before MakeDialog stores the
// procedure, take the defaults as well.
intptr_t DefDlgProc(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    auto proc = reinterpret_cast<DialogProc>(GetWindowLongPtr(dialog, DWLP_DLGPROC));
    if (proc != nullptr)
    {
        const intptr_t handled = proc(dialog, message, wParam, lParam);
        if (handled != 0)
        {
            // For these messages the answer itself is the result. For others it only says
            // "handled", and the result is what the procedure stored under DWLP_MSGRESULT.
            if (message == WM_INITDIALOG || message == WM_COMPAREITEM || message == WM_VKEYTOITEM ||
                message == WM_CHARTOITEM)
                return handled;
            return GetWindowLongPtr(dialog, DWLP_MSGRESULT);
        }
        if (!IsWindow(dialog))
            return 0;
    }
    switch (message)
    {
    case WM_INITDIALOG:
        return 0;
    case WM_CLOSE:
        // Closing becomes a Cancel command, so the procedure decides whether the dialog ends;
        // nothing is destroyed here.
        SendMessage(dialog, WM_COMMAND, static_cast<uintptr_t>(IDCANCEL), 0);
        return 0;
    default:
        return DefWindowProc(dialog, message, wParam, lParam);
    }
}

// True means the message has been fully dealt with, including dispatch, and the caller must not
// dispatch it again.
bool IsDialogMessage(WindowHandle dialog, const Msg& msg)
{
    if (!IsWindow(dialog) || !(msg.window == dialog || IsChild(dialog, msg.window)))
        return false;
    const bool key = msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_CHAR ||
                     msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSKEYUP || msg.message == WM_SYSCHAR;
    // The target control is asked first: one that wants all keys gets Escape and Enter itself,
    // through the caller's normal dispatch.
    if (key && (SendMessage(msg.window, WM_GETDLGCODE, msg.wParam, reinterpret_cast<intptr_t>(&msg)) &
                DLGC_WANTALLKEYS) != 0)
        return false;
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN))
    {
        SendMessage(dialog, WM_COMMAND, static_cast<uintptr_t>(msg.wParam == VK_ESCAPE ? IDCANCEL : IDOK), 0);
        return true;
    }
    if (msg.message == WM_CHAR && (msg.wParam == 27 || msg.wParam == '\r'))
        return true; // the characters of the keys handled above
    TranslateMessage(msg);
    DispatchMessage(msg);
    return true;
}

// Looks at direct children only; if two share an id, the first in sibling order wins.
WindowHandle GetDlgItem(WindowHandle dialog, int32_t controlId)
{
    for (WindowHandle c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetWindowLongPtr(c, GWLP_ID) == controlId)
            return c;
    return {};
}

// The same pair may be added twice and is then called twice; each removal takes out one. The
// context must stay valid until its pair is removed.
void AddModalIdleListener(ModalIdleCallback callback, void* context)
{
    if (callback != nullptr)
        IdleListeners().emplace_back(callback, context);
}

void RemoveModalIdleListener(ModalIdleCallback callback, void* context)
{
    auto& listeners = IdleListeners();
    auto it = std::find(listeners.begin(), listeners.end(), std::make_pair(callback, context));
    if (it != listeners.end())
        listeners.erase(it);
}

// Counts nested loops: 0 outside any modal dialog, 2 while one dialog's handler runs another.
int32_t GetModalLoopDepth()
{
    return S().modalDepth;
}

} // namespace platform
