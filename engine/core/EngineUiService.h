#pragma once

// The user-interface service the engine reports to: the player's editor
// window implements it and is attached with Engine::AttachUiService while
// the editor is bound to the engine. GUI thread.

class Engine;
class ProcessorProxy;

class EngineUiService
{
public:
    virtual ~EngineUiService() = default;
    // The engine the service shows from now on (null when it goes).
    virtual void SetEngine(Engine*) {}
    // The plug-in's processor, through which the interface reaches the host.
    virtual void SetHostProcessor(ProcessorProxy* processor) = 0;
    // Redraw from the engine's current state.
    virtual void Refresh() = 0;
    // Close the service's window, if it has one open.
    virtual void CloseWindow() = 0;
};
