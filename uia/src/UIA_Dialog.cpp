/*
 * Creates dialog windows and ties each one to its UIA_Dialog object. Open parks the object in
 * creatingDialog and calls the platform; the first message to reach UIA_DialogProc claims it,
 * stores it in the window and installs UIA_DialogSubclassProc. From then on the subclass procedure
 * sees the window's messages first, routes some as events and hands messages on to the saved
 * procedure. WM_NCDESTROY undoes the binding and lets the object be deleted. The two file-level
 * pointers take no lock, so dialogs must be opened on one thread.
 */
#include "uia/src/UIA_Dialog.h"

#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_AppSupport.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_Listener.h"
#include "uia/src/UIA_WindowSpec.h"

#include "gp/src/Common/GP_Error.h"
#include "gp/src/Common/GP_Memory.h"
#include "platform/text/PF_Text.h"
#include "platform/window/PF_Dialog.h"
#include "platform/window/PF_Window.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace
{
// Non-null only from the create call in Open until a window claims the dialog or creation ends;
// Open refuses a second dialog meanwhile.
UIA_Dialog* creatingDialog = nullptr;
// The dialog that the dialog procedure bound during the last Open: once
// bound, the window's destruction deletes it.
UIA_Dialog* boundDuringOpen = nullptr;

constexpr uint32_t MOVE_FLAGS = 0x0215;
constexpr int32_t DEFAULT_SIZE_UNITS = 100;
// Counts the closing zero, so a title keeps at most 255 units; a full one needs a buffer of 22 + 2
// * 256 = 534 bytes.
constexpr size_t TITLE_UNITS = 256;

platform::ModuleHandle Module()
{
    UIA_AppEntry* entry = UIA_GetAppEntry();
    return entry != nullptr ? entry->GetModuleHandle() : nullptr;
}

void Put16(uint8_t* p, uint32_t value)
{
    // Low byte first whatever the machine's order. Negative coordinates arrive in two's complement
    // and keep their low 16 bits: -5 is stored as FB FF.
    p[0] = static_cast<uint8_t>(value & 0xFF);
    p[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void Put32(uint8_t* p, uint32_t value)
{
    Put16(p, value & 0xFFFF);
    Put16(p + 2, value >> 16);
}

intptr_t AnswerNothing(platform::WindowHandle, uint32_t, uintptr_t, intptr_t)
{
    return 0;
}

// Routes a request with allow true; ends the dialog when a receiver handled
// it and left allow set.
void Request(UIA_Dialog& dialog, uint32_t id)
{
    bool allow = true;
    if (dialog.RouteEvent(id, &allow, false) && allow)
        dialog.EndModal();
}

void Report(uint32_t message)
{
    try
    {
        // Rethrows the exception being handled in order to sort it by type, so Report may be
        // called only from inside a catch block; elsewhere this ends the program.
        throw;
    }
    catch (const std::bad_alloc&)
    {
        GP_OutOfMemory("Cannot process GUI event!");
    }
    catch (const std::exception& e)
    {
        GP_DebugPrint("Dialog message %u failed: %s\n", message, e.what());
    }
    catch (...)
    {
        GP_DebugPrint("Dialog message %u failed with an unknown exception\n", message);
    }
}
} // namespace

UIA_Dialog* UIA_GetCreatingDialog()
{
    return creatingDialog;
}

void UIA_BuildDialogTemplate(uint8_t* buffer, const UIA_WindowSpec& spec)
{
    // The zero fill also supplies the title's terminator, since only its characters are written
    // below.
    std::memset(buffer, 0, UIA_DIALOG_TEMPLATE_BYTES);
    // 0x08 replaces the caption by a plain popup, 0x80 leaves out both frames, and otherwise 0x02
    // picks the sizing frame over the modal one. With styleFlags 0x12 the result is a centred,
    // captioned, resizable dialog with a system menu.
    uint32_t style =
        platform::DS_CENTER | ((spec.styleFlags & 0x08) != 0 ? platform::WS_POPUP : platform::WS_CAPTION);
    if ((spec.styleFlags & 0x80) == 0)
        style |= (spec.styleFlags & 0x02) != 0 ? platform::WS_THICKFRAME : platform::DS_MODALFRAME;
    if ((spec.styleFlags & 0x10) != 0)
        style |= platform::WS_SYSMENU;
    const int32_t units = platform::GetDialogBaseUnits();
    const int32_t unitX = units & 0xFFFF;
    const int32_t unitY = (units >> 16) & 0xFFFF;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = DEFAULT_SIZE_UNITS;
    int32_t height = DEFAULT_SIZE_UNITS;
    // Pixels become dialog units, a quarter of the base width and an eighth of the base height.
    // With base units 8 by 16, 400 by 320 pixels give 200 by 160. A base unit of 0 would divide by
    // zero, so the defaults stay.
    if ((spec.flags & UIA_WindowSpec::SIZE_GIVEN) != 0 && unitX != 0 && unitY != 0)
    {
        width = spec.rect.Width() * 4 / unitX;
        height = spec.rect.Height() * 8 / unitY;
    }
    if ((spec.flags & UIA_WindowSpec::POSITION_GIVEN) != 0 && unitX != 0 && unitY != 0)
    {
        style &= ~platform::DS_CENTER;
        int32_t left = spec.rect.left;
        int32_t top = spec.rect.top;
        if ((spec.flags & UIA_WindowSpec::PARENT_GIVEN) != 0 && spec.parent != nullptr)
        {
            GP_Point parent;
            spec.parent->GetPosition(parent, false);
            // The template counts from the owner window: left 300 with the parent at 100 and a
            // base width of 8 gives 200 * 4 / 8 = 100.
            left -= parent.x;
            top -= parent.y;
        }
        x = left * 4 / unitX;
        y = top * 8 / unitY;
    }
    Put32(buffer, style);
    Put32(buffer + 4, 0);
    Put16(buffer + 8, 0);
    Put16(buffer + 10, static_cast<uint32_t>(x));
    Put16(buffer + 12, static_cast<uint32_t>(y));
    Put16(buffer + 14, static_cast<uint32_t>(width));
    Put16(buffer + 16, static_cast<uint32_t>(height));
    Put16(buffer + 18, 0);
    Put16(buffer + 20, 0);
    std::u16string title;
    if ((spec.flags & UIA_WindowSpec::TITLE_GIVEN) != 0)
        title = platform::AnsiToUtf16(spec.GetTitle());
    if (title.size() > TITLE_UNITS - 1)
        title.resize(TITLE_UNITS - 1);
    for (size_t i = 0; i < title.size(); ++i)
        Put16(buffer + 22 + 2 * i, title[i]);
}

UIA_Listener* UIA_Dialog::GetListener() const
{
    return static_cast<UIA_Listener*>(GetController());
}

bool UIA_Dialog::IsModeless() const
{
    const UIA_Listener* listener = GetListener();
    return listener != nullptr && listener->IsModeless();
}

// Needs a controller to be set, and an object made with new: each path that answers false ends
// with the dialog deleted, either here or by its window's destruction. After a modal dialog has
// run it is gone as well, so the caller must not use it then.
bool UIA_Dialog::Open(uint32_t modeFlags, const UIA_WindowSpec& spec)
{
    UIA_Listener* listener = GetListener();
    boundDuringOpen = nullptr;
    if (creatingDialog == nullptr)
    {
        if (listener->DeletesWithWindow())
            SetOwnsController(true);
        UIA_WindowController* parent =
            (spec.flags & UIA_WindowSpec::PARENT_GIVEN) != 0 ? spec.parent : nullptr;
        listener->SetParent(parent);
        const platform::WindowHandle parentHandle =
            parent != nullptr ? parent->GetHandle() : platform::WindowHandle{};
        creatingDialog = this;
        if ((modeFlags & UIA_Listener::MODE_MODELESS) != 0)
        {
            const platform::WindowHandle window =
                platform::CreateDialogParam(Module(), spec.resourceId, parentHandle, &UIA_DialogProc, 0);
            if (window)
            {
                creatingDialog = nullptr;
                UIA_RegisterDialog(window);
                if ((spec.flags & UIA_WindowSpec::POSITION_GIVEN) != 0)
                    platform::SetWindowPos(window, platform::HWND_TOP, spec.rect.left, spec.rect.top, 0, 0,
                                           MOVE_FLAGS);
                if ((spec.flags & UIA_WindowSpec::TITLE_GIVEN) != 0)
                {
                    platform::SetWindowText(window, spec.GetTitle());
                    StoreTitle(spec.GetTitle());
                }
                platform::ShowWindow(window, platform::SW_SHOW);
                return true;
            }
        }
        else
        {
            intptr_t result = -1;
            if ((spec.flags & UIA_WindowSpec::FROM_RESOURCE) != 0)
            {
                result =
                    platform::DialogBoxParam(Module(), spec.resourceId, parentHandle, &UIA_DialogProc, 0);
            }
            else
            {
                uint8_t dialogTemplate[UIA_DIALOG_TEMPLATE_BYTES];
                UIA_BuildDialogTemplate(dialogTemplate, spec);
                result = platform::DialogBoxIndirectParam(Module(), dialogTemplate, parentHandle,
                                                          &UIA_DialogProc, 0);
            }
            // This test and the one on boundDuringOpen compare only addresses, as the object may
            // be deleted already. A pointer still parked means that no window claimed it, and
            // leaving it would make later calls of Open fail.
            if (creatingDialog == this)
                creatingDialog = nullptr;
            // The dialog was bound, so its window's destruction deleted it.
            if (result != -1)
                return true;
            if (boundDuringOpen == this)
                return false;
        }
        if (creatingDialog == this)
            creatingDialog = nullptr;
        if (boundDuringOpen == this)
            return false;
    }
    // No window was bound, so nothing else will delete the object; the listener must forget it
    // first.
    SetHandle(platform::WindowHandle{});
    if (listener != nullptr && listener->GetWindow() == this)
        listener->SetWindow(nullptr);
    delete this;
    return false;
}

void UIA_Dialog::EndModal()
{
    if (IsModeless())
        Close();
    else
        platform::EndDialog(GetHandle(), 1);
}

void UIA_Dialog::Detach()
{
    // The handle doubles as the mark of a bound dialog, so a second call does nothing. It is
    // cleared last because unregistering needs it.
    if (!GetHandle())
        return;
    if (IsModeless())
        UIA_UnregisterDialog(GetHandle());
    if (UIA_Listener* listener = GetListener(); listener != nullptr && listener->GetWindow() == this)
        listener->SetWindow(nullptr);
    MarkDeletePending();
    SetHandle(platform::WindowHandle{});
}

intptr_t UIA_Dialog::CallSavedProc(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return savedProc != nullptr ? platform::CallWindowProc(savedProc, GetHandle(), message, wParam, lParam)
                                : platform::DefWindowProc(GetHandle(), message, wParam, lParam);
}

void UIA_Dialog::BringToTop()
{
    if (IsModeless())
        UIA_WindowBase::BringToTop();
}

void UIA_Dialog::Close()
{
    if (IsModeless())
        UIA_WindowBase::Close();
}

intptr_t UIA_DialogProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    UIA_Dialog* dialog = nullptr;
    // The installed window procedure tells whether this window is bound already; if it is not, the
    // parked dialog is claimed.
    if (platform::GetWindowLongPtr(window, platform::GWLP_WNDPROC) ==
        reinterpret_cast<intptr_t>(&UIA_DialogSubclassProc))
    {
        dialog = reinterpret_cast<UIA_Dialog*>(platform::GetWindowLongPtr(window, platform::DWLP_USER));
        if (dialog == nullptr || dialog->GetHandle() != window)
            return 0;
    }
    else
    {
        dialog = creatingDialog;
        if (dialog == nullptr)
            return 0;
        // Released at once, so that a handler of WINDOW_CREATED can open another dialog.
        creatingDialog = nullptr;
        boundDuringOpen = dialog;
        dialog->SetHandle(window);
        dialog->savedProc = reinterpret_cast<platform::WindowProc>(platform::SetWindowLongPtr(
            window, platform::GWLP_WNDPROC, reinterpret_cast<intptr_t>(&UIA_DialogSubclassProc)));
        platform::SetWindowLongPtr(window, platform::DWLP_USER, reinterpret_cast<intptr_t>(dialog));
    }
    switch (message)
    {
    case platform::WM_INITDIALOG:
    {
        int32_t nothing = -1;
        dialog->RouteEvent(UIA_Event::WINDOW_CREATED, &nothing, false);
        return 0;
    }
    case platform::WM_CLOSE:
        Request(*dialog, UIA_Event::CLOSE_REQUEST);
        // The stored result together with the answer 1 marks the message as handled, so the
        // default procedure does not act on the close as well.
        platform::SetWindowLongPtr(window, platform::DWLP_MSGRESULT, 0);
        return 1;
    case platform::WM_COMMAND:
        // A Cancel button passes its own window in lParam and is not taken here; a cancel that no
        // control sent has 0.
        if (wParam == static_cast<uintptr_t>(platform::IDCANCEL) && lParam == 0)
        {
            Request(*dialog, UIA_Event::DIALOG_CANCEL_REQUEST);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

intptr_t UIA_DialogSubclassProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam,
                                intptr_t lParam)
{
    auto* dialog = reinterpret_cast<UIA_Dialog*>(platform::GetWindowLongPtr(window, platform::DWLP_USER));
    if (dialog == nullptr)
        return platform::DefDlgProc(window, message, wParam, lParam);
    intptr_t result = 0;
    uint32_t nothing = 0;
    // Marks the dialog as in use while handlers run; the catch-all below makes sure that the depth
    // is lowered again after a handler throws.
    dialog->RaiseDispatchDepth();
    try
    {
        switch (message)
        {
        case platform::WM_DESTROY:
            dialog->RouteEvent(UIA_Event::WINDOW_DESTROYED, &nothing, false);
            result = dialog->CallSavedProc(message, wParam, lParam);
            break;
        case platform::WM_CANCELMODE:
            dialog->RouteEvent(UIA_Event::CAPTURE_LOST, &nothing, false);
            dialog->RouteEvent(UIA_Event::FOCUS_LOST, &nothing, false);
            result = dialog->CallSavedProc(message, wParam, lParam);
            break;
        case platform::WM_CAPTURECHANGED:
            dialog->RouteEvent(UIA_Event::CAPTURE_LOST, &nothing, false);
            result = dialog->CallSavedProc(message, wParam, lParam);
            break;
        case platform::WM_KILLFOCUS:
            dialog->RouteEvent(UIA_Event::FOCUS_LOST, &nothing, false);
            result = dialog->CallSavedProc(message, wParam, lParam);
            break;
        case platform::WM_SIZE:
        {
            result = dialog->CallSavedProc(message, wParam, lParam);
            uint32_t maximised = 0;
            dialog->RouteEvent(UIA_Event::SIZE_CHANGED, &maximised, false);
            break;
        }
        case platform::WM_GETMINMAXINFO:
        {
            result = dialog->CallSavedProc(message, wParam, lParam);
            UIA_SizeLimitsEvent limits{0, 0, 0, 0, 0};
            auto* info = reinterpret_cast<platform::MinMaxInfo*>(lParam);
            if (info != nullptr && dialog->RouteEvent(UIA_Event::SIZE_LIMITS_QUERY, &limits, false))
            {
                GP_Rect outer;
                GP_Rect client;
                platform::GetWindowRect(window, outer);
                platform::GetClientRect(window, client);
                // The limits are for the client area and the system wants whole-window sizes. An
                // outer width of 416 and a client width of 400 give a frame of 16, so a minimum
                // width of 200 becomes 216.
                const int32_t frameWidth = outer.Width() - client.Width();
                const int32_t frameHeight = outer.Height() - client.Height();
                if ((limits.flags & 0x2) != 0)
                    info->maxTrackSize =
                        GP_Point{limits.maxWidth + frameWidth, limits.maxHeight + frameHeight};
                if ((limits.flags & 0x1) != 0)
                    info->minTrackSize =
                        GP_Point{limits.minWidth + frameWidth, limits.minHeight + frameHeight};
                result = 0;
            }
            break;
        }
        default:
            result = dialog->CallSavedProc(message, wParam, lParam);
            break;
        }
    }
    catch (...)
    {
        Report(message);
        result = 0;
    }
    dialog->LowerDispatchDepth();
    if (message == platform::WM_NCDESTROY)
    {
        // This is the window's last message, so the binding is undone here. The dialog procedure
        // is replaced because, with the window procedure restored, UIA_DialogProc would take the
        // window for a new one and claim a parked dialog. savedProc must be read before it is
        // cleared.
        platform::SetWindowLongPtr(window, platform::DWLP_USER, 0);
        platform::SetWindowLongPtr(window, platform::DWLP_DLGPROC,
                                   reinterpret_cast<intptr_t>(&AnswerNothing));
        platform::SetWindowLongPtr(window, platform::GWLP_WNDPROC,
                                   reinterpret_cast<intptr_t>(dialog->savedProc));
        dialog->savedProc = nullptr;
        dialog->Detach();
    }
    // The object may be gone after this, so only the local result is used.
    dialog->DeleteIfDone();
    return result;
}
