#pragma once

// Stand-ins for the editor side of the plug-in, used until the GUI library
// and the player's user interface exist. Each says what it stands in for.
// They open no window: an instance builds its editor objects headless.

#include "engine/core/HeadlessEditorWindow.h"
#include "plugin/PendingFormWindow.h"

#include <cstdint>
#include <vector>

namespace placeholder
{

// Stands in for the player's editor window (a form window of the GUI
// library holding the player's forms), which is the editor's content and the
// engine's user-interface service. It is the headless service (tasks run
// inline) and records what the engine asks of it. As a form window it has
// a fixed extent and draws a plain picture of its own into its surface: a
// title band with a lane in which a marker steps on with every timer tick,
// and a keyboard of five octaves; a mouse press leaves a small mark where
// it fell. It records the events it gets (the latest EVENT_LOG ones) and
// answers mouse events as handled; keys it leaves to the host unless told
// to take them.
class PlayerEditorWindow : public HeadlessEditorWindow, public FormWindow
{
public:
    static constexpr int32_t WIDTH = 640;
    static constexpr int32_t HEIGHT = 400;
    static constexpr size_t EVENT_LOG = 256;

    // One event as the content got it: mouse events with their point and
    // button, key events with their key code and first-press flag, the
    // character, the timer.
    struct Event
    {
        uint32_t id = 0;
        int32_t x = 0;
        int32_t y = 0;
        uint32_t code = 0;
        uint32_t extra = 0;
    };

    PlayerEditorWindow();

    void OnEngineRefresh() override { ++refreshCount; }
    void CloseWindow() override { ++closeCount; }
    bool OnEvent(uint32_t id, void* param) override;
    void UpdateLayout(int32_t formIndex) override;
    void DrawOver(UIA_DrawContext& context) override;

    int32_t GetRefreshCount() const noexcept { return refreshCount; }
    int32_t GetCloseCount() const noexcept { return closeCount; }
    int32_t GetTicks() const noexcept { return ticks; }
    int32_t GetLayoutCount() const noexcept { return layouts; }
    // Draw-over calls, and the painting depth the last one saw.
    int32_t GetDrawOverCount() const noexcept { return drawOvers; }
    int32_t GetDrawOverDepth() const noexcept { return drawOverDepth; }
    const std::vector<Event>& GetEvents() const noexcept { return events; }
    // Key-down events (1100) answered as handled.
    void SetTakesKeys(bool take) noexcept { takesKeys = take; }

private:
    void Draw();
    void DrawTickMarker();
    void Record(const Event& event);

    int32_t refreshCount = 0;
    int32_t closeCount = 0;
    int32_t ticks = 0;
    int32_t layouts = 0;
    int32_t drawOvers = 0;
    int32_t drawOverDepth = 0;
    bool takesKeys = false;
    std::vector<Event> events;
};

// Stands in for the player's factory of its editor window.
PlayerEditorWindow* CreatePlayerEditor();

} // namespace placeholder
