#pragma once

// The product's VST effect: the object whose AEffect record the entry point
// hands to the host. It inherits the VST plumbing from the plug-in base, the
// effect adapter and its engine host, and adds:
//   - identity: 'OvQu', a synthesizer with 0 inputs and 2 outputs, replacing
//     process, programs as chunks, no VU or clip;
//   - the open step, which creates the editor object and tells the engine
//     the effect's output count;
//   - output configuration: whenever the effect's output count differs from
//     the engine's, the engine is given the matching configuration file,
//     "outputs_vst.cfg" for 2 outputs, "outputs_vst_%d.cfg" otherwise;
//   - the first activation (first switch-on): default multi, output
//     configuration, the editor's content as the engine's user-interface
//     service, MIDI input port 0 "from host" in group 0 and one MIDI output
//     to port 0;
//   - the close step, which only detaches the user-interface service.
//
// Threads: everything here runs on the host's GUI thread (the creation call
// and the dispatcher) and takes no lock; the engine's loaders lock
// themselves.

#include "plugin/PluginBase.h"

class Engine;
class ShellEditor;

class ShellPlugin : public PluginBase
{
public:
    explicit ShellPlugin(platform::vst::AudioMasterCallback hostCallback);
    // Deletes the editor, frees the adapter's scratch buffers, then the base
    // deletes the processor with its engine.
    ~ShellPlugin() override;

    // The open step, with the module's resource container: creates the
    // editor once (a failure sets the process-wide editor-failure flag, and
    // every open step answers false from then on) and gives the engine the
    // output count. False after a failed module start-up.
    bool OpenInstance(void* resources) override;
    // The close step: detaches the engine's user-interface service and
    // closes its window. The editor stays.
    void CloseInstance() override;
    // Switch-on: outputs, then the adapter's resume, then the first
    // activation once.
    void Resume() override;
    // The project's own requests (platform/vst/PF_VstRequests.h): the
    // editor's content as a picture (REQUEST_EDITOR_SNAPSHOT). 0 for any
    // other request.
    intptr_t VendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;

    void ConfigureOutputs(bool apply);
    void FirstActivation();

    bool IsFirstActivationDone() const noexcept { return firstActivationDone; }
    ShellEditor* GetShellEditor() const noexcept;
    // The engine behind the processor, or null.
    Engine* GetEngine() const;

private:
    // Makes the editor object (it registers itself); null when it cannot be had.
    ShellEditor* CreateEditor(void* resources);

    bool firstActivationDone = false;
};
