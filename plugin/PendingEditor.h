#pragma once

// Stand-ins for the editor side of the plug-in, used until the GUI library
// and the player's user interface exist. Each says what it stands in for.
// They open no window: an instance builds its editor objects headless.

#include "engine/core/HeadlessEditorWindow.h"

#include <cstdint>

namespace placeholder
{

// Stands in for the player's editor window (a form window of the GUI
// library holding the player's forms), which is the editor's content and the
// engine's user-interface service. It is the headless service (tasks run
// inline, no window) and records what the engine asks of it.
class PlayerEditorWindow : public HeadlessEditorWindow
{
public:
    void OnEngineRefresh() override { ++refreshCount; }
    void CloseWindow() override { ++closeCount; }

    int32_t GetRefreshCount() const noexcept { return refreshCount; }
    int32_t GetCloseCount() const noexcept { return closeCount; }

private:
    int32_t refreshCount = 0;
    int32_t closeCount = 0;
};

// Stands in for the player's factory of its editor window.
PlayerEditorWindow* CreatePlayerEditor();

} // namespace placeholder
