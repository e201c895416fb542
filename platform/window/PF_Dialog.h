#pragma once

// Dialog boxes of the window system: windows of the system dialog class,
// made from a dialog template and driven by a dialog procedure.
//
// Template (little-endian, 16-bit aligned, as kept in memory or in a module
// resource of type DIALOG_RESOURCE_TYPE):
//   offset 0  u32 style (WS_* with DS_MODALFRAME, DS_CENTER)
//          4  u32 extended style
//          8  u16 number of controls (this system makes no controls)
//         10  i16 x, 12 i16 y, 14 i16 width, 16 i16 height, in dialog units
//         18  u16 menu (0: none), 20 u16 window class (0: the dialog class)
//         22  the title, UTF-16 units up to a 0 (at most 256 read)
// Dialog units: x and width count quarters of the horizontal base unit,
// y and height eighths of the vertical one (GetDialogBaseUnits, taken from
// the window system's settings). The width and height are the client size;
// the position is the window's top-left relative to the owner's client
// area, or centred in the work area with DS_CENTER.
//
// Creation sends the window's creation messages to the dialog class's
// procedure (DefDlgProc), then sets the dialog procedure (DWLP_DLGPROC) and
// sends it WM_INITDIALOG with the caller's parameter. From then on
// DefDlgProc offers every message to the dialog procedure first; a non-zero
// answer means handled and DefDlgProc answers DWLP_MSGRESULT (WM_INITDIALOG:
// the procedure's own answer); 0 leaves the message to the default
// handling, where WM_CLOSE becomes WM_COMMAND IDCANCEL.
//
// A modal dialog (DialogBox*) disables its owner and runs a message loop of
// its own until EndDialog: it delivers every message (Esc and Enter for the
// dialog become WM_COMMAND IDCANCEL and IDOK through IsDialogMessage),
// paints, runs due timers (platform/user/PF_MessageLoop.h; with a virtual
// tick clock the loop moves the clock on instead of sleeping) and, when it
// has nothing to do, tells the modal idle listeners before it waits. Then
// it enables the owner, destroys the dialog and answers EndDialog's result.
// A modeless dialog (CreateDialog*) lives until it is destroyed.
//
// GUI thread only.

#include "platform/kernel/PF_Module.h"
#include "platform/window/PF_WindowTypes.h"

#include <cstdint>

namespace platform
{

// (dialog, message, wParam, lParam): non-zero when handled.
using DialogProc = intptr_t (*)(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Window words of a dialog (GetWindowLongPtr/SetWindowLongPtr).
inline constexpr int32_t DWLP_MSGRESULT = 0;
inline constexpr int32_t DWLP_DLGPROC = 8;
inline constexpr int32_t DWLP_USER = 16;

inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;
// WM_GETDLGCODE answer of a window that takes every key itself.
inline constexpr intptr_t DLGC_WANTALLKEYS = 0x0004;

inline constexpr const char* DIALOG_RESOURCE_TYPE = "DIALOG";
inline constexpr const char* DIALOG_CLASS_NAME = "#32770";

// A modal dialog from a template in memory; its answer is EndDialog's result,
// -1 when the dialog could not be made.
intptr_t DialogBoxIndirectParam(ModuleHandle module, const void* dialogTemplate, WindowHandle owner,
                                DialogProc proc, intptr_t initParam);
// A modal dialog from the module's dialog resource.
intptr_t DialogBoxParam(ModuleHandle module, uint32_t resourceId, WindowHandle owner, DialogProc proc,
                        intptr_t initParam);
// Modeless dialogs; none when the dialog could not be made.
WindowHandle CreateDialogIndirectParam(ModuleHandle module, const void* dialogTemplate, WindowHandle owner,
                                       DialogProc proc, intptr_t initParam);
WindowHandle CreateDialogParam(ModuleHandle module, uint32_t resourceId, WindowHandle owner, DialogProc proc,
                               intptr_t initParam);
// Ends a modal dialog's loop with the result and hides the dialog; the loop
// destroys it. False for a window that is not a dialog.
bool EndDialog(WindowHandle dialog, intptr_t result);
// Low word: the horizontal base unit; high word: the vertical one.
int32_t GetDialogBaseUnits();
// The dialog class's window procedure.
intptr_t DefDlgProc(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Handles a message of the dialog's keyboard interface; true when it did
// (also by delivering it).
bool IsDialogMessage(WindowHandle dialog, const Msg& msg);
// The child of the dialog with the control id; none when there is none.
WindowHandle GetDlgItem(WindowHandle dialog, int32_t controlId);

// Told each time a modal loop has nothing to do, before it waits.
using ModalIdleCallback = void (*)(void* context);
void AddModalIdleListener(ModalIdleCallback callback, void* context);
void RemoveModalIdleListener(ModalIdleCallback callback, void* context);
// How many modal loops run now (nested ones count).
int32_t GetModalLoopDepth();

} // namespace platform
