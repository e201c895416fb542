#pragma once

// The engine's user-interface service: the editor window that the plug-in
// attaches to its engine (Engine::AttachUiService). The engine calls it to
// show itself, to ask for a redraw, to hold the editor lock around changes
// of the rack's structure, to run long tasks behind a progress display and
// to offer missing samples for replacement.
//
// The player's editor derives from this class; HeadlessEditorWindow is the
// service without a window, which runs tasks inline so that engine tasks
// work without a GUI. The engine never owns its service: the plug-in's
// editor does, and detaches it before it goes.
//
// Threads: GUI thread, except LockEditor, which the engine's background
// worker and editing threads call too.

#include "engine/core/TaskProgress.h"

#include <cstdint>
#include <vector>

class Engine;
class Path;
class ProcessorProxy;
struct PathSubstitution;

class EngineEditorWindow
{
public:
    EngineEditorWindow() = default;
    // While a processor is set, raises the host's suspend count, so that the
    // host plays silence from then on.
    virtual ~EngineEditorWindow();
    EngineEditorWindow(const EngineEditorWindow&) = delete;
    EngineEditorWindow& operator=(const EngineEditorWindow&) = delete;

    // The engine the window shows from now on. Nothing in the base.
    virtual void AttachEngine(Engine*) {}
    // The engine changed as a whole (first attach, a new output
    // configuration, a restored plug-in state): redraw everything from it.
    // Nothing in the base.
    virtual void OnEngineRefresh() {}
    // Shows the window's root form; the engine calls it when it attaches the
    // service. Nothing in the base.
    virtual void ShowMainForm() {}
    // The engine detaches the service and asks it to close its window.
    // Nothing in the base.
    virtual void CloseWindow() {}

    // The host-side processor that owns the engine (not owned; null while
    // detached).
    void SetProcessor(ProcessorProxy* processor) noexcept { hostProcessor = processor; }
    ProcessorProxy* GetProcessor() const noexcept { return hostProcessor; }

    // The editor lock: true enters it, waiting for it (re-entrant for the
    // same thread); false leaves it. The engine holds it while it changes
    // the rack's structure, so that the interface never draws a half-changed
    // rack; the interface itself only ever tries it.
    virtual void LockEditor(bool locked) = 0;
    // Runs task(progress, record) to its end and returns afterwards; the
    // progress is marked done (fraction 1.0) when the task returns. The
    // player's editor runs the task on a worker thread behind its modal
    // progress dialog.
    virtual void RunTask(EngineTaskFunction task, void* record) = 0;
    // The name the patch loaders use for RunTask.
    void RunModalTask(EngineTaskFunction task, void* record) { RunTask(task, record); }
    // Offers the samples a patch misses for replacement (table entries
    // {missing, replacement}, the replacements empty until chosen), starting
    // from folder; answers 2 when the user cancels the load.
    virtual int32_t ResolveMissingSamples(const Path& folder, std::vector<PathSubstitution>& table) = 0;
    // Shows the wait cursor while on. Nothing in the base.
    virtual void ShowBusyCursor(bool) {}

private:
    ProcessorProxy* hostProcessor = nullptr;
};
