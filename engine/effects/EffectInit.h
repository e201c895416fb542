#pragma once

// The settings application of an effect slot: InitEffectByType carries the
// values of a slot's record (EffectSlotParams) into the slot's live module,
// by effect type.
//
// Two modes. Without a lock the module is written directly: the caller
// knows no render thread can be running it (it was just created, its
// program was not rendered in this block, its output is inactive). With a
// lock (the engine lock) the values are prepared in a temporary module of
// the same class on the stack, at the live module's rate, and handed over
// with CopySettings while the lock is held; what CopySettings takes (and so
// what glides and what jumps) is each class's own. Nothing is allocated for
// a hand-over.
//
// Every type first applies the record's header: the bypass flag and the
// output level (not for send levels); the send-capable types (14..20) also
// take the dry level and the send output partition. Special cases:
//   - send levels (11) under a lock: the levels are written directly while
//     the lock is held (no ramp);
//   - convolution (19): serialised with the engine's background jobs instead
//     of the lock: nothing happens while a background job of the engine runs,
//     unless the call comes from that job (fromWorker); without a host
//     nothing happens at all;
//   - surround panner (5): a change of its structure (speaker or source
//     count, pair delays or Doppler on or off) reallocates its delay memory.
//     Directly, the engine is suspended around it when the slot's module is
//     visible to the render (valid flag set). Under a lock a new panner is
//     built and configured outside the lock and swapped into the slot under
//     it; the old one is destroyed afterwards. When the new panner or its
//     delay memory cannot be had, the old one stays untouched;
//   - filters (7): directly, the cutoff is set without a glide (a module
//     nobody renders has nothing to glide from); through a temporary the new
//     cutoff glides.
// A module of another class than the record's type, an empty slot, and a
// type without a class are left alone. Control thread.

#include "engine/dsp/ModuleSlot.h"
#include "engine/dsp/ProcessingModule.h"
#include "gp/src/Common/GP_CriticalSection.h"

class EffectHost;
struct EffectSlotParams;

// The bypass flag, the output level (not for send levels), and for the
// send-capable types the dry level and the send output partition.
void ApplyEffectHeader(ProcessingModule& module, const EffectSlotParams& record) noexcept;

// Applies values to a live module: configure (live) without a lock; with
// one, configure (temporary) on a new module of the class at the live
// module's rate, then CopySettings into the live module under the lock. A
// temporary of a class with delay rings gets no storage for them, so a
// hand-over allocates nothing (CopySettings never takes the rings).
template <typename Effect, typename Configure>
void ApplyEffectSettings(Effect& live, GP_CriticalSection* lock, Configure&& configure) noexcept
{
    if (lock == nullptr)
    {
        configure(live);
        return;
    }
    Effect temporary;
    if constexpr (requires { temporary.DisableDelayStorage(); })
        temporary.DisableDelayStorage();
    temporary.SetSampleRate(live.sampleRate);
    configure(temporary);
    temporary.identity = live.identity;
    GP_Lock guard(*lock);
    live.CopySettings(temporary);
}

// See the file note. `host` may be null (no engine).
void InitEffectByType(const EffectSlotParams& record, EffectHost* host, ModuleSlot& slot,
                      GP_CriticalSection* lock, bool fromWorker) noexcept;
