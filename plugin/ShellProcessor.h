#pragma once

// The processor that creates and owns its effect object. A plug-in instance
// has two halves: the effect (ShellPlugin, plugin/ShellPlugin.h) faces the
// host and contains the engine host; the processor faces the engine. This
// class makes the first from the second and joins them: the effect's engine
// host drives this processor, and this processor reaches the host through
// it.
//
// Ownership runs both ways and never deletes twice: the effect's destructor
// detaches this processor and deletes it; when this processor is deleted
// first (an instance refused during creation), it silences and detaches the
// effect before deleting it.
//
// Threads: construction, Open and destruction on the GUI thread (the host's
// creation call and its dispatcher).

#include "ab/src/ProcessorProxy.h"

#include "platform/vst/PF_Vst2.h"

class ShellPlugin;

class ShellProcessor : public ProcessorProxy
{
public:
    // Creates the effect; when that fails the processor has no effect and no
    // host.
    explicit ShellProcessor(platform::vst::AudioMasterCallback hostCallback);
    ~ShellProcessor() override;

    // The effect's open step with the module's resources; false without an effect.
    bool Open(void* resources) override;
    // Reports a change made inside the engine to the host as automation, at
    // the host index that the engine's processor maps (index, part) to.
    void OnParameterChanged(int32_t index, float value, int32_t part) override;

    ShellPlugin* GetEffect() const noexcept { return effect; }

private:
    ShellPlugin* effect = nullptr; // owned while attached
};
