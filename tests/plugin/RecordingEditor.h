#pragma once

// An editor for the plug-in shell's tests: a form window of the GUI library
// that is also the engine's headless user-interface service (tasks run
// inline), and records what the window system and the engine hand it. The
// shell shows it in place of the player's editor while a
// ScopedRecordingEditors is alive.
//
// Its one form (WIDTH x HEIGHT) holds one panel control that draws a plain
// picture: a title band with a lane in which a marker steps on with every
// tick, and a keyboard of five octaves; a mouse press leaves a small mark
// where it fell. The panel records the events it gets (the latest EVENT_LOG
// ones) and answers mouse events as handled; keys it leaves to the host
// unless told to take them.

#include "engine/core/HeadlessEditorWindow.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"
#include "plugin/PlayerUIHooks.h"

#include <cstdint>
#include <vector>

class Engine;
class ShellEditor;

namespace plugintest
{

class RecordingEditor : public HeadlessEditorWindow, public FormWindow_Kelt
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

    RecordingEditor();
    ~RecordingEditor() override;

    void AttachEngine(Engine* engine) override { attached = engine; }
    void OnEngineRefresh() override { ++refreshCount; }
    void CloseWindow() override { ++closeCount; }
    void OnPainted(void* paint) override;

    int32_t GetRefreshCount() const noexcept { return refreshCount; }
    Engine* GetEngine() const noexcept { return attached; }
    int32_t GetCloseCount() const noexcept { return closeCount; }
    int32_t GetTicks() const noexcept { return ticks; }
    // Paint copies, and the drawing's busy depth the last one saw.
    int32_t GetDrawOverCount() const noexcept { return drawOvers; }
    int32_t GetDrawOverDepth() const noexcept { return drawOverDepth; }
    const std::vector<Event>& GetEvents() const noexcept { return events; }
    // Key-down events (1100) answered as handled.
    void SetTakesKeys(bool take) noexcept { takesKeys = take; }
    bool TakesKeys() const noexcept { return takesKeys; }

    void Record(const Event& event);
    void CountTick() { ++ticks; }

private:
    Engine* attached = nullptr;
    int32_t refreshCount = 0;
    int32_t closeCount = 0;
    int32_t ticks = 0;
    int32_t drawOvers = 0;
    int32_t drawOverDepth = 0;
    bool takesKeys = false;
    std::vector<Event> events;
};

// The shell's editors made while it lives are recording editors; the hooks
// that were installed before come back afterwards.
class ScopedRecordingEditors
{
public:
    ScopedRecordingEditors();
    ~ScopedRecordingEditors();
    ScopedRecordingEditors(const ScopedRecordingEditors&) = delete;
    ScopedRecordingEditors& operator=(const ScopedRecordingEditors&) = delete;

private:
    PlayerUIHooks previous;
};

// The shell editor's content as a recording editor; null when it is not one.
RecordingEditor* RecordingContent(const ShellEditor* editor);

} // namespace plugintest
