#pragma once

// The engine's two extra render threads, as framework runnables.
//
// RenderShareJob runs the second render thread for the life of an engine
// that renders its voices in two shares: it sleeps on the engine's render
// start event and renders share 1 of each sub-block (Engine::RenderWorkerLoop).
//
// SuspendRenderJob is the private render thread of the suspend protocol: it
// is started only while a suspend waits for a fade that no host block will
// render, renders whole sub-blocks into scratch until the fading voices of
// its slot (-1: of every slot) are gone (Engine::RunRenderJob), and is joined
// before the suspend goes on.
//
// Both belong to their engine and run only while the engine exists.

#include "gp/src/Common/GP_Thread.h"

#include <cstdint>

class Engine;

class RenderShareJob : public GP_Runnable
{
public:
    explicit RenderShareJob(Engine& owner) noexcept : engine(owner) {}
    int32_t Run() override;

private:
    Engine& engine;
};

class SuspendRenderJob : public GP_Runnable
{
public:
    explicit SuspendRenderJob(Engine& owner) noexcept : engine(owner) {}
    int32_t Run() override;

    int32_t slot = -1; // the slot whose voices it renders out; -1 every slot

private:
    Engine& engine;
};
