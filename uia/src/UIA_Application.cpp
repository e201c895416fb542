/*
 * Delivers events to the application's handlers and runs its periodic timers. HandleEvent catches
 * what handlers throw and passes the event through DispatchEvent to OnEvent, where the quit
 * command is dealt with. Timer entries sit in a doubly linked list: AddTimer inserts in key order,
 * TickTimers walks it, and RemoveTimer frees an entry at once or leaves that to TickTimers when
 * the entry is in use. The system timer starts with the first entry and stops when the list
 * becomes empty.
 */
#include "uia/src/UIA_Application.h"

#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_AppSupport.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_WindowController.h"

#include "gp/src/Common/GP_Error.h"
#include "gp/src/Common/GP_Memory.h"

#include <exception>
#include <new>

namespace
{
// Keeps an entry marked busy while its tick runs, whatever the handler does.
class Busy
{
public:
    // A count rather than a flag, so that a tick nested inside the handler of the same entry does
    // not release it early.
    explicit Busy(UIA_TimerEntry& entry) : entry(entry) { ++entry.busy; }
    ~Busy() { --entry.busy; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    UIA_TimerEntry& entry;
};
} // namespace

void UIA_TimerEntry::Tick(int32_t elapsedMs)
{
    Busy hold(*this);
    // With a period of 120 and ticks of 40 the count goes 80, 40, 0, and the third tick delivers
    // the event.
    int32_t d = remainingMs - elapsedMs;
    if (d > 0)
    {
        remainingMs = d;
        return;
    }
    // Restarted before the handler is called, so a handler that throws leaves a full period ahead.
    remainingMs = periodMs;
    if (2 * static_cast<int64_t>(-d) <= elapsedMs)
    {
        UIA_TimerEvent event{this, static_cast<uint32_t>(periodMs)};
        receiver->HandleEvent(UIA_Event::TIMER, &event);
    }
}

UIA_Application::UIA_Application()
{
    support = std::make_unique<UIA_AppSupport>(this);
}

UIA_Application::~UIA_Application()
{
    support.reset();
    UIA_TimerEntry* entry = firstTimer;
    while (entry != nullptr)
    {
        UIA_TimerEntry* next = entry->next;
        delete entry;
        entry = next;
    }
    firstTimer = lastTimer = nullptr;
}

bool UIA_Application::HandleEvent(uint32_t id, void* param)
{
    UIA_DispatchContext context{mainController};
    try
    {
        return DispatchEvent(id, param, context);
    }
    catch (const std::bad_alloc&)
    {
        GP_OutOfMemory("Cannot process GUI event!");
    }
    catch (const std::exception& e)
    {
        GP_DebugPrint("Event %u failed: %s\n", id, e.what());
    }
    catch (...)
    {
        GP_DebugPrint("Event %u failed with an unknown exception\n", id);
    }
    return false;
}

bool UIA_Application::OnEvent(uint32_t id, void* param)
{
    if (id == UIA_Event::COMMAND && param != nullptr &&
        static_cast<UIA_CommandEvent*>(param)->command == UIA_Command::QUIT)
    {
        // The answer starts as true, so a query that no handler touches grants the quit. The
        // virtual call lets a derived application see the query first.
        bool mayQuit = true;
        OnEvent(UIA_Event::QUIT_QUERY, &mayQuit);
        if (mayQuit)
        {
            if (mainController != nullptr)
                mainController->Close();
            quitRequested = true;
        }
        return true;
    }
    return UIA_EventReceiver::OnEvent(id, param);
}

void UIA_Application::Exit(bool)
{
    keyCommands.clear();
    if (firstTimer != nullptr)
        support->StopSystemTimer();
}

void UIA_Application::OnShellOpen(const char*, bool)
{
}

bool UIA_Application::DispatchEvent(uint32_t id, void* param, const UIA_DispatchContext&)
{
    return OnEvent(id, param);
}

void UIA_Application::SetName(const char* text)
{
    // Only the pointer is kept: the caller's text must outlive its use as the name.
    name = text != nullptr ? text : "";
}

int32_t UIA_Application::LookUpKeyCommand(uint32_t keyCode) const
{
    // Clears bits 16 to 23, so 0x0147000D is looked up as 0x0100000D; a map key stored with any of
    // those bits set is never found.
    auto it = keyCommands.find(keyCode & 0xFF00FFFFu);
    return it != keyCommands.end() ? it->second : 0;
}

UIA_TimerEntry* UIA_Application::AddTimer(UIA_EventReceiver* receiver, int32_t periodMs, int32_t orderKey)
{
    bool wasEmpty = firstTimer == nullptr;
    auto* entry = new UIA_TimerEntry;
    entry->periodMs = periodMs;
    entry->remainingMs = periodMs;
    entry->orderKey = orderKey;
    entry->receiver = receiver;
    UIA_TimerEntry* at = firstTimer;
    // Passes entries with a larger or equal key, which keeps the list in descending order and
    // equal keys in order of arrival: adding 3 to 5, 3, 1 puts it before the 1.
    while (at != nullptr && at->orderKey >= orderKey)
        at = at->next;
    if (at == nullptr)
    {
        entry->previous = lastTimer;
        if (lastTimer != nullptr)
            lastTimer->next = entry;
        else
            firstTimer = entry;
        lastTimer = entry;
    }
    else
    {
        entry->next = at;
        entry->previous = at->previous;
        if (at->previous != nullptr)
            at->previous->next = entry;
        else
            firstTimer = entry;
        at->previous = entry;
    }
    if (wasEmpty)
        support->StartSystemTimer();
    return entry;
}

void UIA_Application::Unlink(UIA_TimerEntry* entry)
{
    if (entry->previous != nullptr)
        entry->previous->next = entry->next;
    else
        firstTimer = entry->next;
    if (entry->next != nullptr)
        entry->next->previous = entry->previous;
    else
        lastTimer = entry->previous;
}

void UIA_Application::RemoveTimer(UIA_TimerEntry* entry)
{
    if (entry == nullptr)
        return;
    // A running tick still uses the entry, so it stays linked and TickTimers frees it once busy is
    // back to 0.
    if (entry->busy > 0)
    {
        entry->cancelled = true;
    }
    else
    {
        Unlink(entry);
        delete entry;
    }
    if (firstTimer == nullptr)
        support->StopSystemTimer();
}

void UIA_Application::TickTimers()
{
    UIA_TimerEntry* entry = firstTimer;
    while (entry != nullptr)
    {
        // Timer delivery is a boundary: a failing handler does not stop the
        // other subscriptions' ticks.
        try
        {
            entry->Tick(tickPeriodMs);
        }
        catch (const std::bad_alloc&)
        {
            GP_OutOfMemory("Cannot process GUI event!");
        }
        catch (const std::exception& e)
        {
            GP_DebugPrint("Timer event failed: %s\n", e.what());
        }
        catch (...)
        {
            GP_DebugPrint("Timer event failed with an unknown exception\n");
        }
        // Read only now: the handler may have added or removed entries.
        UIA_TimerEntry* next = entry->next;
        if (entry->cancelled && entry->busy == 0)
            RemoveTimer(entry);
        entry = next;
    }
}

UIA_Application* UIA_GetApplication()
{
    UIA_AppEntry* entry = UIA_GetAppEntry();
    return entry != nullptr ? entry->GetApplication() : nullptr;
}
