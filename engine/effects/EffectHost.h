#pragma once

// What the effect slots ask of the engine that owns them.
//
// The effect library sits below the engine, so the settings application
// (EffectInit.h) and the module creators reach the engine's values and
// services through this interface: the rate and tempo that settings are
// computed for, the shared processing area every module is handed, the pool
// modules come from, the engine-wide suspend a structural panner change
// needs, and the background-job gate of the convolution effect. The engine
// implements it; tests implement it with plain values.
//
// Threads: the settings application calls it on the control thread (the
// user interface, the background worker, a patch loader).

#include <cstdint>

class MemoryPool;

class EffectHost
{
public:
    virtual ~EffectHost() = default;

    // The engine's sample rate in Hz.
    virtual float GetSampleRate() const noexcept = 0;
    // The engine's current tempo in beats per minute.
    virtual float GetTempo() const noexcept = 0;
    // The engine's shared processing area (ProcessingModule::PROCESSING_AREA_BYTES,
    // 16-byte aligned) handed to every new module; null when the engine has
    // none.
    virtual float* GetProcessingArea() const noexcept = 0;
    // The pool effect modules are created in and returned to.
    virtual MemoryPool& GetEffectPool() noexcept = 0;
    // Engine::Suspend and Engine::Resume: fade every voice, keep the audio
    // thread out of its blocks until the resume. The caller holds no engine
    // lock.
    virtual void SuspendRendering() = 0;
    virtual void ResumeRendering() = 0;
    // The background-job gate: EnterWorkerGate takes the engine's
    // background-job lock and answers whether a background job of this
    // engine is running; LeaveWorkerGate releases the lock.
    virtual bool EnterWorkerGate() noexcept = 0;
    virtual void LeaveWorkerGate() noexcept = 0;
};
