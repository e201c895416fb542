#pragma once

// The player's editor: the form window the plug-in's editor shell shows in
// the host's window, and the engine's user-interface service. It owns the
// UI model and the root form (FRM 11), guards refreshes with the editor
// lock, runs the periodic work of the interface and plays notes from the
// computer keyboard.
//
// The editor lock: the engine's worker and the engine's structural changes
// hold it (SetLocked / LockEditor, waiting); the GUI thread only ever tries
// it. While it is busy, mouse, key and command events (1000..1300) do not
// reach the forms and a refresh is deferred to the next tick
// (refreshPending); the editor's own commands (Options 30001, About 30003)
// and computer-keyboard notes still run.
//
// Computer keyboard: the key's position (US layout) gives a semitone, the
// modifiers the base (none 36, Shift 60, Shift+Ctrl 12, Ctrl alone plays
// nothing); the note goes to the selected channel's program. Each key
// remembers the program and note its press started, and its release ends
// exactly that note whatever the modifiers or channel are by then.
//
// Tasks run on a worker thread of their own behind the modal progress
// dialog (RunTask); the model's taskRunning is set meanwhile, and TryLock
// fails while the worker runs, since the rack is the task's.
//
// GUI thread, except SetLocked/LockEditor, which the engine's worker calls.

#include "engine/core/EngineEditorWindow.h"
#include "gp/src/Common/GP_CriticalSection.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"

#include <array>
#include <cstdint>
#include <memory>

class BaseForm;
class Engine;
class PlayerUIModel;
class ScopedCursor;

class PlayerEditor : public EngineEditorWindow, public FormWindow_Kelt
{
public:
    static constexpr int32_t MAIN_FORM_ID = 11;
    static constexpr int32_t COMMAND_OPTIONS = 30001;
    static constexpr int32_t COMMAND_ABOUT = 30003;
    static constexpr uint32_t KEY_F1 = 161;
    static constexpr uint32_t KEY_F2 = 162;
    static constexpr uint32_t KEY_F3 = 163;
    static constexpr uint32_t UNLOCK_PAUSE_MS = 50;

    PlayerEditor();
    ~PlayerEditor() override;

    // ---- The engine's service
    void AttachEngine(Engine* engine) override;
    // The first call initialises the model (item names, the default multi
    // when the engine has no multi name, channel selection); every call
    // refreshes the forms and redraws the whole window.
    void OnEngineRefresh() override;
    // Puts the root form (FRM 11) on the stack (the constructor does it
    // first) and hands the model to every form.
    void ShowMainForm() override;
    void LockEditor(bool locked) override { SetLocked(locked); }
    // Runs the task on a worker behind the modal progress dialog and
    // returns when the worker has ended; without a worker thread the task
    // runs here, without the dialog.
    void RunTask(EngineTaskFunction task, void* record) override;
    int32_t ResolveMissingSamples(const Path& folder, std::vector<PathSubstitution>& table) override;
    // The wait cursor (ScopedCursor 11) while on.
    void ShowBusyCursor(bool on) override;

    // ---- Form window
    bool OnEvent(uint32_t id, void* param) override;

    // ---- Lock and refresh
    // Tries the editor lock; when busy (or a task's worker runs) and not
    // quiet, a refresh is marked as pending. True when taken.
    bool TryLock(bool quiet);
    void Unlock();
    // true waits for the lock; false leaves it and pauses 50 ms so that the
    // interface catches up.
    void SetLocked(bool locked);
    // Refreshes every form under the lock; when the lock is busy the
    // refresh runs at the next tick.
    void Refresh();
    // Shows the bound parameters of every form (the model's poll).
    void UpdateBoundControls();
    bool IsRefreshPending() const noexcept { return refreshPending; }
    // A control takes typed input.
    bool HasKeyboardControl() const { return GetKeyboardControl() != nullptr; }

    // Plays or ends the note of a computer key (a key-down or key-up record).
    void PlayComputerKey(uint32_t keyCode, uint32_t physicalKey, bool down);
    // The semitone offset of a key position; -1 for a key that plays nothing.
    static int32_t KeyOffset(uint32_t physicalKey);

    // The two dialog commands: the options dialog over the model, and the
    // player's about dialog, each run modally over the host window. Each
    // answers the dialog's result (1 after Close).
    int32_t ShowOptions();
    int32_t ShowAbout(const char* title);

    PlayerUIModel* GetModel() const { return model.get(); }
    BaseForm* GetMainForm() const { return mainForm.get(); }
    Engine* GetEngine() const { return engine; }

private:
    struct HeldKey
    {
        int32_t programIndex = -1;
        int32_t note = -1;
    };
    static constexpr size_t KEY_POSITIONS = 256;

    ResourceContainer_Kelt resources;
    std::unique_ptr<BaseForm> mainForm;
    Engine* engine = nullptr;
    std::unique_ptr<PlayerUIModel> model;
    bool modelInitialised = false;
    GP_CriticalSection lock;
    bool refreshPending = false;
    std::array<HeldKey, KEY_POSITIONS> heldKeys{};
    std::unique_ptr<ScopedCursor> busyCursor;
    int32_t tasksOnWorker = 0; // RunTask calls whose worker runs (nested ones count)
};

// The factory the plug-in's editor shell calls; null when it cannot be made.
PlayerEditor* CreatePlayerEditor();
