/*
 * Keeps a process-wide list of the shell editors and, while one of their windows is open, hooks
 * the host's keyboard and mouse wheel for them as the settings allow. Editors enter the list in
 * the constructor and leave it in the destructor; window created and destroyed events move a
 * shared count that installs and removes the hooks. The hook procedures walk the list, pick
 * editors by where the focus is and send them events through their window listeners. All of this
 * shares one HookState without a lock.
 */
#include "plugin/ShellEditor.h"

#include "engine/content/Settings.h"
#include "gp/src/Common/GP_SystemInfo.h"
#include "engine/core/HeadlessEditorWindow.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"
#include "plugin/PluginBase.h"
#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_InputState.h"
#include "uia/src/UIA_Window.h"

#include "platform/kernel/PF_Thread.h"
#include "platform/window/PF_Input.h"
#include "platform/window/PF_Window.h"

#include <algorithm>
#include <new>

namespace
{
// Shared by all editors, since a hook procedure receives no pointer to an object. The list does
// not own its editors.
struct HookState
{
    std::vector<ShellEditor*> editors;
    int32_t openWindows = 0;
    bool installed = false;
    platform::HookHandle keyboard;
    platform::HookHandle mouse;
    uint8_t keyboardState[256] = {};
};

HookState& Hooks()
{
    static HookState state;
    return state;
}

constexpr uint32_t KEY_RELEASED = 1u << 31;
constexpr uint32_t KEY_WAS_DOWN = 1u << 30;

// The editor's window is the focused window or lies inside it.
bool MatchesFocus(ShellEditor& editor, bool descendantOnly)
{
    const platform::WindowHandle window = editor.GetWindowListener().GetHandle();
    if (!window)
        return false;
    const platform::WindowHandle focus = platform::GetFocus();
    if (!focus)
        return false;
    // With descendantOnly the focus must be on a window around the editor's; focus on the editor's
    // own window counts only without it. KeyboardHookProc passes false, MouseHookProc true.
    return (!descendantOnly && window == focus) || platform::IsChild(focus, window);
}
} // namespace

namespace
{
// The content of a shell without a user interface installed (a program
// that runs the player without showing it): an empty form window that
// serves the engine headless, running its tasks inline.
class HeadlessContent : public HeadlessEditorWindow, public FormWindow_Kelt
{
};

// The player's editor when the user interface is installed, else the
// headless content.
PlayerUIHooks::Editor MakeContent()
{
    if (GetPlayerUIHooks().createEditor != nullptr)
    {
        const PlayerUIHooks::Editor editor = GetPlayerUIHooks().createEditor();
        // An editor that could not be made fails the shell's creation, and
        // with it the instance's open step.
        if (editor.window == nullptr || editor.service == nullptr)
        {
            // At most one of the two pointers is set here, so one delete is enough, and deleting a
            // null service does nothing.
            if (editor.window != nullptr)
                delete editor.window;
            else
                delete editor.service;
            throw std::bad_alloc();
        }
        return editor;
    }
    auto* content = new HeadlessContent();
    // One object seen through its two bases; the form host deletes it as the form window, so the
    // service pointer must not be deleted as well.
    return PlayerUIHooks::Editor{content, content};
}
} // namespace

// Delegates so that MakeContent runs once, before the base class is built: the base takes the
// window and the member the service of the same content. If it throws, no editor reaches the list.
ShellEditor::ShellEditor(PluginBase* effect, void* resources) : ShellEditor(effect, resources, MakeContent())
{
}

ShellEditor::ShellEditor(PluginBase* effect, void* resources, PlayerUIHooks::Editor content)
    : PluginEditor(effect, reinterpret_cast<intptr_t>(resources), content.window), service(content.service)
{
    auto& editors = Hooks().editors;
    if (std::find(editors.begin(), editors.end(), this) == editors.end())
        editors.push_back(this);
}

// Closing here rather than in ~PluginEditor lets the destroyed event still reach
// ShellEditor::OnWindowEvent; later the virtual call would stop at the base and the window count
// would stay too high.
ShellEditor::~ShellEditor()
{
    // The window goes while this editor still counts it.
    if (GetWindowListener().GetWindow() != nullptr)
        GetWindowListener().Close();
    auto& editors = Hooks().editors;
    editors.erase(std::remove(editors.begin(), editors.end(), this), editors.end());
}

void ShellEditor::CreateContent()
{
    created = true;
}

void ShellEditor::OnOpened()
{
    FormWindow_Kelt* content = GetFormWindow();
    content->UpdateLayout(content->GetSurface(), false);
    GetWindowListener().Invalidate();
}

bool ShellEditor::OnWindowEvent(uint32_t id, void* param)
{
    const bool answer = PluginEditor::OnWindowEvent(id, param);
    HookState& h = Hooks();
    if (id == UIA_Event::WINDOW_CREATED)
    {
        // Only changes between 0 and 1 touch the hooks: with two windows, opening goes 0 to 1
        // (install), then 1 to 2, and closing goes 2 to 1, then 1 to 0 (remove).
        if (h.openWindows == 0)
            InstallHostHooks();
        ++h.openWindows;
    }
    else if (id == UIA_Event::WINDOW_DESTROYED)
    {
        h.openWindows = std::max(h.openWindows - 1, 0);
        if (h.openWindows == 0)
            RemoveHostHooks();
    }
    return answer;
}

const std::vector<ShellEditor*>& ShellEditor::GetEditors()
{
    return Hooks().editors;
}

int32_t ShellEditor::GetOpenWindowCount()
{
    return Hooks().openWindows;
}

bool ShellEditor::AreHostHooksInstalled()
{
    return Hooks().installed;
}

platform::HookHandle ShellEditor::GetKeyboardHook()
{
    return Hooks().keyboard;
}

platform::HookHandle ShellEditor::GetMouseHook()
{
    return Hooks().mouse;
}

void InstallHostHooks()
{
    HookState& h = Hooks();
    if (h.installed)
        return;
    // Settings are read only here, so a change takes effect after the last window has closed and
    // one opens again.
    const SettingsValues& settings = Settings::Values();
    if (settings.catchHostKeyboard)
        h.keyboard = platform::SetWindowsHookEx(platform::WH_KEYBOARD, &KeyboardHookProc, nullptr,
                                                platform::CurrentThreadId());
    if (settings.catchHostMouseWheel && (GP_OsVersionCode < 1 || GP_OsVersionCode > 4))
    {
        // A low-level mouse hook is not tied to one thread (thread id 0), so it is given the
        // module handle, unlike the keyboard hook above.
        UIA_AppEntry* entry = UIA_GetAppEntry();
        h.mouse = platform::SetWindowsHookEx(platform::WH_MOUSE_LL, &MouseHookProc,
                                             entry != nullptr ? entry->GetModuleHandle() : nullptr, 0);
    }
    // Records that installation ran, even when the settings left both handles null.
    h.installed = true;
}

void RemoveHostHooks()
{
    HookState& h = Hooks();
    if (!h.installed)
        return;
    h.installed = false;
    if (h.keyboard)
        platform::UnhookWindowsHookEx(h.keyboard);
    if (h.mouse)
        platform::UnhookWindowsHookEx(h.mouse);
    h.keyboard = platform::HookHandle{};
    h.mouse = platform::HookHandle{};
}

intptr_t KeyboardHookProc(int32_t code, uintptr_t virtualKey, intptr_t keyData)
{
    HookState& h = Hooks();
    if (code < 0)
        return platform::CallNextHookEx(h.keyboard, code, virtualKey, keyData);
    const auto data = static_cast<uint32_t>(keyData);
    bool handled = false;
    // An editor may go while its events run: work on a copy, skipping editors that went.
    const std::vector<ShellEditor*> editors = h.editors;
    for (ShellEditor* editor : editors)
    {
        if (std::find(h.editors.begin(), h.editors.end(), editor) == h.editors.end() ||
            !MatchesFocus(*editor, false))
            continue;
        uint32_t physical = 0;
        const int32_t key = UIA_TranslateKey(static_cast<uint32_t>(virtualKey), keyData, physical);
        if (key == -1)
            continue;
        UIA_WindowController& target = editor->GetWindowListener();
        if ((data & KEY_RELEASED) == 0)
        {
            // The last field is 1 for a first press and 0 for a repeat, taken from the
            // previous-state bit.
            UIA_KeyDownEvent down{static_cast<uint32_t>(key), physical,
                                  static_cast<uint8_t>((data & KEY_WAS_DOWN) == 0 ? 1 : 0)};
            if (target.HandleEvent(UIA_Event::KEY_DOWN, &down))
                handled = true;
            // A character is made only while nobody has handled the press, including editors
            // earlier in the list. Bits 16 to 23 hold the scan code: 0x001E0001 gives 0x1E.
            if (!handled)
            {
                platform::GetKeyboardState(h.keyboardState);
                uint16_t character = 0;
                if (platform::ToAscii(static_cast<uint32_t>(virtualKey), (data >> 16) & 0xFF, h.keyboardState,
                                      &character, 0) >= 1)
                {
                    UIA_CharacterEvent event{static_cast<uint8_t>(character & 0xFF)};
                    if (target.HandleEvent(UIA_Event::CHARACTER, &event))
                        handled = true;
                }
            }
        }
        else
        {
            UIA_KeyUpEvent up{static_cast<uint32_t>(key), physical};
            if (target.HandleEvent(UIA_Event::KEY_UP, &up))
                handled = true;
        }
    }
    return handled ? 1 : platform::CallNextHookEx(h.keyboard, code, virtualKey, keyData);
}

intptr_t MouseHookProc(int32_t code, uintptr_t message, intptr_t record)
{
    HookState& h = Hooks();
    if (code < 0 || message != platform::WM_MOUSEWHEEL || record == 0)
        return platform::CallNextHookEx(h.mouse, code, message, record);
    const auto* mouse = reinterpret_cast<const platform::MouseLowLevelRecord*>(record);
    const std::vector<ShellEditor*> editors = h.editors;
    for (ShellEditor* editor : editors)
    {
        if (std::find(h.editors.begin(), h.editors.end(), editor) == h.editors.end() ||
            !MatchesFocus(*editor, true))
            continue;
        UIA_WindowController& target = editor->GetWindowListener();
        platform::Point at = mouse->point;
        platform::ScreenToClient(target.GetHandle(), at);
        // The high word is a signed distance: 0xFF880000 gives 0xFF88, which is -120.
        UIA_MouseWheelEvent wheel{at.x, at.y, UIA_GetModifierState(),
                                  static_cast<int16_t>((mouse->mouseData >> 16) & 0xFFFF)};
        // The first editor to handle the wheel ends the search, whereas a key goes on to later
        // matching editors.
        if (target.HandleEvent(UIA_Event::MOUSE_WHEEL, &wheel))
            return 1;
    }
    return platform::CallNextHookEx(h.mouse, code, message, record);
}
