#pragma once

// Where the player's user interface plugs into the plug-in library. The
// user interface sits above this library, so it hands in its editor
// factory and its module start and exit (VODivevoUI InstallPlayerUI); the
// shared object does that before its module starts. A program that runs
// the player without showing it installs nothing: the editor shell then
// serves the engine headless (plugin/ShellEditor.h) and the module start
// and exit leave the user interface's part out.
//
// Set before the module starts, read on the loader and GUI threads.

class EngineEditorWindow;
class FormWindow_Kelt;

struct PlayerUIHooks
{
    // One editor object seen through its two faces: the engine's service and
    // the form window the editor shell shows. Both null when it cannot be
    // made, which fails the shell's creation.
    struct Editor
    {
        EngineEditorWindow* service = nullptr;
        FormWindow_Kelt* window = nullptr;
    };

    Editor (*createEditor)() = nullptr;
    void (*init)() = nullptr;
    void (*exit)() = nullptr;
};

// Hooks left null leave their part out (see above).
void SetPlayerUIHooks(const PlayerUIHooks& hooks);
const PlayerUIHooks& GetPlayerUIHooks();
