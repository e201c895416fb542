// The slot and program interface: slot channel, mute and solo, voice counts,
// meters and activity marks, program handles, removing programs and slots,
// resetting the multi, patches on behalf of the user interface, the offline
// flag, the keyboard display and the injected MIDI queue.

#include "engine/core/Engine.h"

#include "engine/model/Container.h"
#include "engine/model/Program.h"

#include <algorithm>
#include <atomic>

namespace
{
constexpr int32_t LAST_KEY_MESSAGE = 127;
constexpr int32_t MODULATION_MESSAGE = 129;
constexpr int32_t PROGRAM_MESSAGE = 130;
constexpr float PITCH_BEND_SCALE = 1.0f / 8192.0f;

// Holds the user interface's editor lock for a change of the rack's
// structure, when a service is attached.
class EditorLockScope
{
public:
    explicit EditorLockScope(EngineEditorWindow* service) : service(service)
    {
        if (service != nullptr)
            service->LockEditor(true);
    }
    ~EditorLockScope()
    {
        if (service != nullptr)
            service->LockEditor(false);
    }
    EditorLockScope(const EditorLockScope&) = delete;
    EditorLockScope& operator=(const EditorLockScope&) = delete;

private:
    EngineEditorWindow* service;
};

// The value an injected message carries, limited to what its message takes.
int32_t LimitInjectedValue(int32_t message, int32_t value) noexcept
{
    if (message <= LAST_KEY_MESSAGE || message == MODULATION_MESSAGE || message == PROGRAM_MESSAGE)
        return std::min(value, 127);
    return std::clamp(value, -8192, 8191);
}
} // namespace

// ---------------------------------------------------------------------------
// Slot settings.

void Engine::SetSlotMidiChannel(int32_t slot, int32_t channel) noexcept
{
    rack.SetSlotMidiChannel(slot, channel);
}

int32_t Engine::GetSlotMidiChannel(int32_t slot) const noexcept
{
    return rack.GetSlotMidiChannel(slot);
}

void Engine::SetSlotMute(int32_t slot, bool on) noexcept
{
    if (!IsValidSlot(slot))
        return;
    rack.SetSlotMute(slot, on);
    muteChanged.store(true);
}

void Engine::SetSlotSolo(int32_t slot, bool on) noexcept
{
    if (!IsValidSlot(slot))
        return;
    rack.SetSlotSolo(slot, on);
    muteChanged.store(true);
}

void Engine::GetSlotMuteSolo(int32_t slot, bool& effectiveMute, bool& solo) const noexcept
{
    const uint32_t flags = IsValidSlot(slot) ? rack.slotFlags[slot] : 0;
    effectiveMute = (flags & SLOT_EFFECTIVE_MUTE) != 0;
    solo = (flags & SLOT_SOLO) != 0;
}

// ---------------------------------------------------------------------------
// Counts, meters and activity.

uint32_t Engine::GetActiveVoiceCount(int32_t index, bool isProgram) const noexcept
{
    int32_t count = 0;
    if (index < 0)
        count = activeVoiceCount;
    else if (!isProgram)
        count = IsValidSlot(index) ? slotActiveVoices[index] : 0;
    else
        count = IsValidGlobalProgram(index) ? programActiveVoices[index] : 0;
    return static_cast<uint32_t>(std::max(count, 0));
}

int32_t Engine::UpdateMeters(int32_t slot) noexcept
{
    if (Container* container = rack.GetContainer(slot))
        container->UpdateMeters();
    return 0;
}

uint8_t Engine::TakeSlotNoteActivity(int32_t slot) noexcept
{
    if (!IsValidSlot(slot))
        return 0;
    // The note-on may raise the mark to 2 between the read and the reset;
    // only a 1 that is still there goes back to 0, so a 2 is never lost.
    std::atomic_ref<uint8_t> mark(rack.slotActivity[slot]);
    uint8_t seen = mark.load(std::memory_order_relaxed);
    if (seen == 1)
        mark.compare_exchange_strong(seen, 0, std::memory_order_relaxed); // a failure leaves the 2 in seen
    return seen;
}

int32_t Engine::GetMidiChannelState(int32_t slot, float& modulation, float& pitchBend) const noexcept
{
    modulation = 0.0f;
    pitchBend = 0.0f;
    if (!IsValidSlot(slot))
        return 0;
    const int32_t channel = std::clamp(rack.GetSlotMidiChannel(slot) - 1, 0, ENGINE_CHANNELS - 1);
    modulation = static_cast<float>(static_cast<int8_t>(ccValue[channel][1])) * (1.0f / 127.0f);
    pitchBend = static_cast<float>(channelState[channel].pitchBend) * PITCH_BEND_SCALE;
    return 0;
}

// ---------------------------------------------------------------------------
// Programs and slots.

bool Engine::ProgramExists(int32_t globalIndex) const noexcept
{
    return rack.HasProgram(globalIndex);
}

ProgramRef Engine::GetProgramRef(ProgramRef& ref, int32_t globalIndex) const noexcept
{
    ref.program = nullptr;
    ref.program = rack.GetProgram(globalIndex);
    return ref;
}

int32_t Engine::RemoveProgram(int32_t globalIndex)
{
    if (!ProgramExists(globalIndex))
        return 0;
    const int32_t slot = SlotOfProgram(globalIndex);
    {
        EditorLockScope editor(uiService);
        MarkProgramChanged(-1);
        SuspendSlot(slot);
        rack.RemoveProgram(globalIndex);
        UpdateContinuousProcessingFlag();
        Container* container = rack.GetContainer(slot);
        if (container->state == static_cast<int32_t>(SlotState::SINGLE))
            container->Reset();
        RebuildAutomationMaps(slot, true);
        ResumeSlot(slot);
        ClearHeldNotes(true);
    }
    SetStatusText("");
    return 0;
}

int32_t Engine::UnloadSlot(int32_t slot)
{
    Container* container = rack.GetContainer(slot);
    if (container == nullptr)
        return 0;
    {
        EditorLockScope editor(uiService);
        MarkProgramChanged(-1);
        SuspendSlot(slot);
        rack.ClearContainer(slot);
        container->Reset();
        UpdateContinuousProcessingFlag();
        ResumeSlot(slot);
        ClearHeldNotes(true);
    }
    SetStatusText("");
    return 0;
}

int32_t Engine::ResetMulti()
{
    {
        EditorLockScope editor(uiService);
        Suspend(false);
        rack.Reset();
        MarkProgramChanged(-1);
        // The reset rack holds no program, so no system script needs
        // regenerating.
        Resume();
    }
    SetStatusText("");
    return 0;
}

int32_t Engine::LoadPatchToSlot(int32_t slot, Path path, bool flag)
{
    int32_t result = 0;
    {
        EditorLockScope editor(uiService);
        result = LoadPatchFile(slot, path, flag, false, true);
    }
    SetStatusText("");
    return result;
}

int32_t Engine::SavePatchFromSlot(int32_t slot, Path target, Path subFolder, const PatchSaveOptions& options)
{
    return SavePatch(slot, target, subFolder, options, false);
}

// ---------------------------------------------------------------------------
// Offline flag, keyboard display and injected MIDI.

bool Engine::IsOffline() const noexcept
{
    return offline != 0;
}

int32_t Engine::ClearHeldNotes(bool all) noexcept
{
    for (KeyDisplayEntry* table : {noteOnDisplay, releaseDisplay})
        for (int32_t key = 0; key < 128; ++key)
            if (all || table[key].released != 0)
                table[key] = KeyDisplayEntry{};
    return 0;
}

bool Engine::PostMidiEvent(int32_t globalIndex, int32_t message, int32_t value, bool targeted) noexcept
{
    if (message < 0 || message > PROGRAM_MESSAGE)
        return false;
    // A targeted message needs a program index the render can carry.
    if (targeted && !IsValidGlobalProgram(globalIndex))
        return false;
    const int32_t channel = std::max(GetSlotMidiChannel(SlotOfProgram(globalIndex)) - 1, 0);
    for (InjectedMidiMessage& entry : injectedMidi)
    {
        int32_t state = entry.message.load(std::memory_order_relaxed);
        if (state != INJECTED_FREE ||
            !entry.message.compare_exchange_strong(state, INJECTED_CLAIMED, std::memory_order_acquire,
                                                   std::memory_order_relaxed))
            continue;
        entry.channel = channel;
        entry.value = LimitInjectedValue(message, value);
        entry.targetProgram = targeted ? globalIndex : -1;
        entry.message.store(message, std::memory_order_release);
        return true;
    }
    return false;
}
