#pragma once

// The plug-in editor: shows a form window (kelt/src/Forms/FormWindow_Kelt.h) as a
// child window of the host's window. It is the editor base the effect's
// dispatcher drives (plugin/EditorBase.h), the form host of its form window
// (which it owns), and, through its window listener (plugin/
// EditorWindowListener.h), the handler of its child window's events.
//
// The content is made once, at the first GetRect or Open (CreateContent,
// which the derived editor implements), and survives closing and
// reopening; only the child window comes and goes with Open and Close.
//
//   GetRect  the rectangle handed to the host: top 0, left 0, bottom and
//            right from the form window's extent; 0 for a null pointer;
//   Open     hands the window layer a description with flags 0x20 that
//            becomes 0x25 (size from the extent, a client size): a visible
//            child window of the host's window with the content's size;
//            then OnOpened; answers 1;
//   Close    cancels a mouse capture of the form window, runs OnClosing,
//            closes the child window and gives the host's window up.
//
// The window's events (OnWindowEvent, which derived editors extend): when
// the window is created the form window is laid out and a timer starts
// (the application's 40 ms tick, order key -10); when it is destroyed the
// timer stops; a paint blits the form window's surface through the paint's
// drawing context, then lets the form window draw over it (with its
// painting depth raised) and is handled; every other event goes to the
// form window's own handler.
//
// Everything runs on the host's user-interface thread.

#include "plugin/EditorBase.h"
#include "plugin/EditorWindowListener.h"
#include "kelt/src/Forms/FormHost_Kelt.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"

#include <cstdint>

class PluginBase;
struct UIA_TimerEntry;

class PluginEditor : public EditorBase, public FormHost_Kelt
{
public:
    static constexpr int32_t TIMER_ORDER_KEY = -10;

    // The editor of the effect, hosting (and owning) the form window; value
    // goes to the form host.
    PluginEditor(PluginBase* effect, intptr_t value, FormWindow_Kelt* formWindow);
    // Deletes the form window's forms, closes a window still open, then the
    // form host deletes the form window.
    ~PluginEditor() override;

    int32_t GetRect(platform::vst::ERect** rect) override;
    int32_t Open(void* parentWindow) override;
    void Close() override;
    int32_t OnKeyDown(platform::vst::VstKeyCode& key) override;
    int32_t OnKeyUp(platform::vst::VstKeyCode& key) override;
    bool OnWheel(float distance) override;

    // Called at the end of Open; nothing here.
    virtual void OnOpened() {}
    // Called by Close: tells the plug-in's engine processor.
    virtual void OnClosing();
    // Builds the editor's content, once.
    virtual void CreateContent() = 0;
    // The events of the editor's window; see the design note.
    virtual bool OnWindowEvent(uint32_t id, void* param);

    // The form window shows itself through the editor's child window.
    UIA_WindowController* GetWindowController() override { return windowListener; }

    FormWindow_Kelt* GetFormWindow() const { return FormHost_Kelt::GetFormWindow(); }
    void SetValue(intptr_t newValue) { value = newValue; }
    intptr_t GetValue() const { return value; }
    EditorWindowListener& GetWindowListener() { return listener; }
    bool IsContentCreated() const { return contentCreated; }
    PluginBase* GetPluginEffect() const { return pluginEffect; }
    UIA_TimerEntry* GetTimer() const { return timer; }

private:
    void EnsureContent();

    EditorWindowListener listener{*this};
    EditorWindowListener* windowListener = &listener;
    PluginBase* pluginEffect;
    bool contentCreated = false;
    platform::vst::ERect contentRect{0, 0, 0, 0};
    UIA_TimerEntry* timer = nullptr;
    intptr_t value = 0;
};
