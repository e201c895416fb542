#pragma once

// The application object: one per process, installed in the module entry
// (uia/src/UIA_AppEntry.h) and reached through UIA_GetApplication. It owns
// the timer service, the key-to-command map and the quit protocol, and it
// answers the plug-in creation event in the plug-in's derived application.
//
// Its public entry HandleEvent is a boundary: an exception from a handler
// never leaves it. Out-of-memory is reported with "Cannot process GUI
// event!"; any other exception is reported to the debug output; both answer
// false. Everything runs on the GUI thread and takes no lock.

#include "uia/src/UIA_EventReceiver.h"
#include "uia/src/UIA_Timer.h"

#include <cstdint>
#include <map>
#include <memory>

class UIA_AppEntry;
class UIA_AppSupport;
class UIA_WindowController;

// What DispatchEvent gets besides the event: the main controller.
struct UIA_DispatchContext
{
    UIA_WindowController* mainController;
};

class UIA_Application : public UIA_EventReceiver
{
public:
    UIA_Application();
    // Frees the timer entries still listed, without delivering anything.
    ~UIA_Application() override;
    UIA_Application(const UIA_Application&) = delete;
    UIA_Application& operator=(const UIA_Application&) = delete;

    bool HandleEvent(uint32_t id, void* param) override;
    // Command 30002 asks to quit: sends 10002 (a handler may veto by clearing
    // the bool), then closes the main controller's window and marks the quit
    // requested. Answers true whether granted or vetoed.
    bool OnEvent(uint32_t id, void* param) override;
    // Start hook, run when installed; the base answers true.
    virtual bool Init() { return true; }
    // Stop hook: empties the key map and stops the system timer (entries stay).
    virtual void Exit(bool initResult);
    // Told the text the module entry is about to open.
    virtual void OnShellOpen(const char* text, bool opening);
    // The base calls OnEvent and ignores the context.
    virtual bool DispatchEvent(uint32_t id, void* param, const UIA_DispatchContext& context);

    void SetName(const char* text);
    const char* GetName() const { return name; }
    int32_t GetTickPeriod() const { return tickPeriodMs; }
    bool IsQuitRequested() const { return quitRequested; }
    // Set while a control of the GUI library takes the keyboard input (a text
    // being typed): shortcuts leave the keys alone then.
    void SetKeyFocus(bool value) { keyFocus = value; }
    bool HasKeyFocus() const { return keyFocus; }
    UIA_WindowController* GetMainController() const { return mainController; }
    void SetMainController(UIA_WindowController* controller) { mainController = controller; }
    UIA_AppEntry* GetEntry() const { return entry; }
    void SetEntry(UIA_AppEntry* newEntry) { entry = newEntry; }
    UIA_AppSupport* GetSupport() const { return support.get(); }

    // The command of a key-down key code; keypad keys share their twin's
    // entry (bits 16 to 23 are ignored). 0 when the key has none.
    int32_t LookUpKeyCommand(uint32_t keyCode) const;

    // Timer service.
    UIA_TimerEntry* AddTimer(UIA_EventReceiver* receiver, int32_t periodMs, int32_t orderKey);
    // Frees the entry, or marks it when a tick of it is running.
    void RemoveTimer(UIA_TimerEntry* entry);
    // One tick of every entry, by the nominal tick period.
    void TickTimers();
    UIA_TimerEntry* GetFirstTimer() const { return firstTimer; }

protected:
    // Key code (keypad bits cleared) → command; derived applications fill it.
    std::map<uint32_t, int32_t> keyCommands;

private:
    void Unlink(UIA_TimerEntry* entry);

    std::unique_ptr<UIA_AppSupport> support;
    UIA_AppEntry* entry = nullptr;
    const char* name = "";
    int32_t tickPeriodMs = 40;
    UIA_WindowController* mainController = nullptr;
    bool quitRequested = false;
    bool keyFocus = false;
    UIA_TimerEntry* firstTimer = nullptr;
    UIA_TimerEntry* lastTimer = nullptr;
};

// The application installed in the module entry, or null.
UIA_Application* UIA_GetApplication();
