#pragma once

// A stand-in for the player's editor window, used until the player's user
// interface exists. They open no window: an instance builds its editor
// objects headless.

#include "engine/content/Path.h"
#include "engine/core/HeadlessEditorWindow.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"

#include <cstdint>
#include <vector>

class Engine;

namespace placeholder
{

// The default multi: "GM.zqm" in the content folder's "Default" folder.
Path DefaultMultiPath();

// The message a failed default multi shows.
inline constexpr const char* DEFAULT_MULTI_ERROR = "ERROR: Can't load default multi!";

// The player's default-multi step: loads DefaultMultiPath() into the engine
// as its multi (Engine::LoadPatchToSlot with slot -1, on the calling
// thread); the multi's name is then cleared, as a default multi has none.
// The player's output (when processor is the player) stays silent during
// the load and for three seconds after it. A missing file is not loaded and
// changes nothing; a file that fails to load leaves the rack empty. Either
// way a rack left empty gets the built-in instrument (DefaultInstrument.h).
// True when the multi loaded. Control thread; shows no message.
bool LoadDefaultMulti(Engine& engine, ProcessorProxy* processor);

// Stands in for the player's editor window: a form window of the GUI
// library holding the player's forms, which is the editor's content and the
// engine's user-interface service. It is the headless service (tasks run
// inline) and records what the engine asks of it. Its one form (WIDTH x
// HEIGHT) holds one panel control that draws a plain picture: a title band
// with a lane in which a marker steps on with every tick, and a keyboard of
// five octaves; a mouse press leaves a small mark where it fell. The panel
// records the events it gets (the latest EVENT_LOG ones) and answers mouse
// events as handled; keys it leaves to the host unless told to take them.
class PlayerEditorWindow : public HeadlessEditorWindow, public FormWindow_Kelt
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
    ~PlayerEditorWindow() override;

    void AttachEngine(Engine* engine) override { attached = engine; }
    // The first refresh does the default-multi step (LoadDefaultMulti) when
    // the engine holds no multi name; a failure shows DEFAULT_MULTI_ERROR.
    void OnEngineRefresh() override;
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
    bool initialised = false;
    int32_t refreshCount = 0;
    int32_t closeCount = 0;
    int32_t ticks = 0;
    int32_t drawOvers = 0;
    int32_t drawOverDepth = 0;
    bool takesKeys = false;
    std::vector<Event> events;
};

// Stands in for the player's factory of its editor window.
PlayerEditorWindow* CreatePlayerEditor();

} // namespace placeholder
