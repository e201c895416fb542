#pragma once

// The editor interface that the effect's dispatcher drives (effEditGetRect,
// effEditOpen, effEditClose, effEditIdle, the key opcodes and the knob mode).
// The defaults answer "not handled"; the plug-in library's editor classes
// derive from it and draw the real window.
//
// Ownership: the effect owns its editor (VstEffectBase deletes it in its
// destructor). An editor registers itself with VstEffectBase::SetEditor from
// its own constructor; whoever deletes an editor other than the effect's
// destructor clears the effect's editor first. GUI thread.

#include "platform/vst/PF_Vst2.h"

#include <atomic>
#include <cstdint>

class VstEffectBase;

class VstEditor
{
public:
    explicit VstEditor(VstEffectBase* effect) noexcept : effect(effect) {}
    virtual ~VstEditor() = default;
    VstEditor(const VstEditor&) = delete;
    VstEditor& operator=(const VstEditor&) = delete;

    // Writes the editor's rectangle (owned by the editor) into *rect; answers
    // 1 when it did. Default: null and 0.
    virtual int32_t GetRect(platform::vst::ERect** rect);
    // Opens inside the host's window (an X11 window id on Linux). Default:
    // remembers the window and answers 0.
    virtual int32_t Open(void* parentWindow);
    virtual void Close() {}
    // Default: when an update was posted, clears it and calls Update.
    virtual void Idle();
    virtual void Update() {}
    // Asks for an Update at the next Idle. Any thread.
    virtual void PostUpdate() { updateFlag.store(1, std::memory_order_release); }
    // Key events from the host; -1 = not handled.
    virtual int32_t OnKeyDown(platform::vst::VstKeyCode& key);
    virtual int32_t OnKeyUp(platform::vst::VstKeyCode& key);
    virtual int32_t SetKnobMode(int32_t mode);
    virtual bool OnWheel(float distance);

    VstEffectBase* GetEffect() const noexcept { return effect; }
    void* GetSystemWindow() const noexcept { return systemWindow; }

protected:
    VstEffectBase* effect; // not owned
    void* systemWindow = nullptr;
    std::atomic<int32_t> updateFlag{0};
};
