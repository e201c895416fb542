#pragma once

// The editor base of the plug-in's editors: the editor interface the
// effect's dispatcher drives (ab/src/VstEditor.h) over a frame of the
// editor's window (plugin/EditorFrame.h), and the paced idle.
//
// Construction registers the editor with its effect (the effect's editor
// field and the has-editor flag). The destructor does not unregister it:
// whoever deletes an editor other than the effect's own destructor clears
// the effect's editor first.
//
// The frame is attached by the window layer when the editor's window opens
// and detached when that window is destroyed, so Idle, Draw and the key and
// wheel calls never reach a frame whose window is gone.
//
// Paced idle (DoIdleStuff), on the tick clock (platform/user/
// PF_MessageLoop.h): a call before the due time sleeps 4 ms and gives up
// when the due time is still more than 50 ms away; otherwise it idles,
// delivers one pending paint and sets the next due time to now + 100, then
// lets the host idle (audioMasterIdle), during which a re-entrant Idle does
// nothing. A caller that calls often thus refreshes every 50 to 100 ms.
// All comparisons are on unsigned 32-bit tick values.
//
// Everything runs on the host's user-interface thread.

#include "ab/src/VstEditor.h"

#include <cstdint>

class EditorFrame;

class EditorBase : public VstEditor
{
public:
    static constexpr uint32_t IDLE_PERIOD_MS = 100;
    static constexpr uint32_t EARLY_SLEEP_MS = 4;
    static constexpr uint32_t GIVE_UP_MS = 50;

    explicit EditorBase(VstEffectBase* effect);
    ~EditorBase() override = default;

    // Hands out the editor's rectangle (which EditorBase never fills); 1.
    int32_t GetRect(platform::vst::ERect** rect) override;
    // Asks for an update and remembers the host's window; 0.
    int32_t Open(void* parentWindow) override;
    void Close() override {}
    // Nothing while the host idles inside DoIdleStuff; otherwise a posted
    // update, then the frame's idle.
    void Idle() override;
    // The frame's key handling and its answer; -1 without a frame.
    int32_t OnKeyDown(platform::vst::VstKeyCode& key) override;
    int32_t OnKeyUp(platform::vst::VstKeyCode& key) override;
    int32_t SetKnobMode(int32_t) override { return 1; }
    // The frame's wheel handling at (0, 0); false without a frame.
    bool OnWheel(float distance) override;
    // A parameter changed: the editor updates at its next idle.
    virtual void SetParameter(int32_t index, float value);
    // The frame draws everything; the area is not used.
    virtual void Draw(const platform::vst::ERect& area);
    // The paced idle; see the design note.
    virtual void DoIdleStuff();

    EditorFrame* GetFrame() const { return frame; }
    // The window layer attaches the frame of the editor's window, and
    // detaches it (null) when that window is destroyed.
    void SetFrame(EditorFrame* newFrame) { frame = newFrame; }
    uint32_t GetNextIdleTime() const { return nextIdleTime; }
    void SetNextIdleTime(uint32_t ms) { nextIdleTime = ms; }
    bool IsInIdle() const { return inIdle; }

protected:
    platform::vst::ERect rect{0, 0, 0, 0};

private:
    EditorFrame* frame = nullptr;
    uint32_t nextIdleTime = 0;
    bool inIdle = false;
};
