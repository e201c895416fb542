#pragma once

// The frame of the editor's window: our own small stand-in for the frame of
// a plug-in GUI kit, with just what the editor base asks of one.
//
//   Idle     delivers what the window system has pending for the editor's
//            thread: the display's events, queued messages, paints and due
//            timers (platform::DispatchPendingMessages); nothing while a
//            modal loop runs, which delivers them itself;
//   Draw     repaints the whole window now;
//   keys     a host key record (VstKeyCode) becomes the framework's key-down
//            event 1100 (and, when nobody takes that, the character 1102)
//            or key-up event 1101, routed through the window like the
//            window's own keys; 1 when handled, -1 when the host should
//            handle the key;
//   wheel    a host wheel turn becomes event 1002 at (0, 0) with 120 per
//            step; true when handled.
//
// While a modal loop of the window system runs (a dialog of the editor's),
// the frame calls back the editor's paced idle (EditorBase::DoIdleStuff)
// whenever the loop has nothing to do, so that the host keeps its idle time.
//
// The frame belongs to the editor's window, which makes it, attaches it to
// the editor and deletes it. GUI thread only.

#include "platform/vst/PF_Vst2.h"

#include <cstdint>

class EditorBase;
class UIA_Window;

class EditorFrame
{
public:
    EditorFrame(UIA_Window& window, EditorBase* editor);
    ~EditorFrame();
    EditorFrame(const EditorFrame&) = delete;
    EditorFrame& operator=(const EditorFrame&) = delete;

    void Idle();
    void Draw();
    int32_t OnKeyDown(const platform::vst::VstKeyCode& key);
    int32_t OnKeyUp(const platform::vst::VstKeyCode& key);
    bool OnWheel(float distance);

    UIA_Window& GetWindow() const { return window; }
    EditorBase* GetEditor() const { return editor; }

private:
    static void ModalIdle(void* frame);

    UIA_Window& window;
    EditorBase* editor;
};

// A host key record as the framework's key code (keypad and modifier bits
// included) and physical key code; false for a record without a key the
// framework knows.
bool TranslateVstKey(const platform::vst::VstKeyCode& key, uint32_t& keyCode, uint32_t& physicalKey);
