#pragma once

// The product's editor object: the plug-in editor (plugin/PluginEditor.h)
// whose content is the player's editor window, made together with the
// editor and owned by it. The first activation attaches that content to the
// engine as its user-interface service. Without the player's user interface
// installed (PlayerUIHooks) the content is an empty form window that serves
// the engine headless, running its tasks inline.
//
// Host input hooks. While at least one editor window exists, two
// process-wide hooks may pass input that the host would otherwise keep to
// the editor window inside the focused host window:
//   - the keyboard hook ("catchHostKeyboard"; the player's start-up switches
//     it off) sends key-down 1100 and, while no editor has handled the key,
//     the character 1102, or key-up 1101, to every editor whose window is
//     the focused window or lies inside it, and swallows the key when one
//     handled it;
//   - the low-level mouse hook ("catchHostMouseWheel", off by default; not
//     on the oldest systems) sends wheel turns as 1002 to the first editor
//     whose window lies inside the focused window (not the window itself,
//     which gets them through its own messages) and swallows them when it
//     handled them.
// The settings are read when the hooks are installed: the first editor
// window's creation installs them, the last one's destruction removes them.
//
// Ownership: the effect owns the editor (VstEffectBase deletes it); the
// editor owns its content. Everything runs on the host's GUI thread.

#include "plugin/PlayerUIHooks.h"
#include "plugin/PluginEditor.h"

#include "platform/window/PF_WindowTypes.h"

#include <cstdint>
#include <vector>

class PluginBase;

class ShellEditor : public PluginEditor
{
public:
    // Creates the content, then the plug-in editor part (which registers
    // with the effect); joins the editor list. resources: the module's
    // resource container, for the content's forms and pictures.
    ShellEditor(PluginBase* effect, void* resources);
    // Closes a window still open, leaves the editor list.
    ~ShellEditor() override;

    // Lays the content out, brings it up to date and repaints the window.
    void OnOpened() override;
    // The content exists already: marks it created.
    void CreateContent() override;
    // The plug-in editor's handling, then the count of editor windows.
    bool OnWindowEvent(uint32_t id, void* param) override;

    // The content as the engine's user-interface service.
    EngineEditorWindow* GetService() const { return service; }
    bool IsCreated() const { return created; }

    // Every live editor, in order of construction.
    static const std::vector<ShellEditor*>& GetEditors();
    // Editor windows created and not yet destroyed.
    static int32_t GetOpenWindowCount();
    static bool AreHostHooksInstalled();
    static platform::HookHandle GetKeyboardHook();
    static platform::HookHandle GetMouseHook();

private:
    ShellEditor(PluginBase* effect, void* resources, PlayerUIHooks::Editor content);

    EngineEditorWindow* service = nullptr;
    bool created = false;
};

void InstallHostHooks();
void RemoveHostHooks();
// The hook procedures, as the window system calls them.
intptr_t KeyboardHookProc(int32_t code, uintptr_t virtualKey, intptr_t keyData);
intptr_t MouseHookProc(int32_t code, uintptr_t message, intptr_t record);
