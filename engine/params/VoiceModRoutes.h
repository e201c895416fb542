#pragma once

// A voice's modulation routes: every target entry of its modulators as one
// compact list, in the order of the voice's modulator list (each
// modulator's entries in their order), with what each modulator needs of
// the render besides its targets.
//
// Design note. The render head and the engine's voice chain each look for
// some of a voice's targets several times per sub-block (pitch and loop
// points, volume and pan, each insert's inputs, the send levels, each
// modulator's own inputs, the volume envelope, the shared signals). The
// voice keeps the routes its modulators had when they were last looked at,
// and the finder (engine/render/VoiceModRouteFinder.h) keeps them while the
// voice's copies are the same: the same module block (of the same size, with
// the same number of modulators, all of them the voice's own copies) under
// the same modulator link, and no bypass or sharing switch of a copy moved.
// A voice's copies keep the target lists they were copied with, so nothing
// else changes a route. A voice with a modulator that is not its own copy,
// or with more routes than the record holds, has its routes found again
// every time they are asked for.
//
// Whether a switch moved is not read from the copies (their lines lie
// scattered over the module block, and the engine looks at every voice's
// routes before the shares split, every sub-block): the switches of a
// voice's copies move only where the engine syncs the copies with their
// group objects, and there it forgets the voice's routes
// (ForgetVoiceModRoutes, `known` = 0).
//
// The record is plain data inside the voice; only the finder writes it
// (ForgetVoiceModRoutes its `known`).
// Threads: the render thread of the voice's share, or the rendering thread
// while no share renders.

#include <cstdint>

// One target entry of one modulator.
struct VoiceModRoute
{
    int16_t target = 0;    // ModTargetId code
    int16_t object = -1;   // the entry's object index (insert or modulator slot)
    float amount = 0.0f;   // the entry's intensity
    uint8_t modulator = 0; // the modulator's place in the voice's list
};

struct VoiceModRoutes
{
    // Modulators of a voice (Voice::MAX_MODULATORS) and target entries of
    // one modulator (ModTargetList::CAPACITY).
    static constexpr int32_t MAX_MODULATORS = 48;
    static constexpr int32_t MAX_ROUTES = MAX_MODULATORS * 16;
    // Routes the record holds itself; more go to the finder's caller's
    // spill buffer (MAX_ROUTES entries).
    static constexpr int32_t HELD_ROUTES = 32;

    // What the routes were found for.
    const void* moduleMemory = nullptr;
    const void* link = nullptr;
    int32_t moduleMemorySize = 0;
    uint8_t modulatorCount = 0;
    uint8_t known = 0;     // 0: find them again (a new voice)
    uint8_t kept = 0;      // they may be used again in a later call (see above)
    uint8_t rendering = 0; // found for the render in progress: used as they are
    // The routes are in the spill buffer of the share they were found in,
    // not in `routes`.
    uint8_t spilled = 0;
    int32_t count = 0;
    // Bit m: modulator m is one of the voice's own copies whose class takes
    // inputs from other modulators (intensity, frequency or pulse width).
    uint64_t takesInputs = 0;
    // Bit m: modulator m's signal may be a shared one the engine renders
    // before the shares split.
    uint64_t sharedSignals = 0;
    // Bit m: modulator m is a controller (it renders from its own state
    // alone).
    uint64_t controllers = 0;
    // Bit m: a route of another modulator aims at modulator m's intensity,
    // speed or pulse width (an entry whose object is m's slot).
    uint64_t fedInputs = 0;
    // The voice's own envelope whose targets include the volume, first in
    // the list, not bypassed; -1 none.
    int32_t volumeEnvelope = -1;
    // Bit i: held route i is one the render head takes before the sample
    // read (pitch, loop points, the grain modes' targets), and, in
    // `afterRead`, one it takes after it (volume, pan). Both 0 while the
    // routes are spilled: the head then walks them all.
    uint32_t beforeRead = 0;
    uint32_t afterRead = 0;
    // Per modulator m with its bit in `fedInputs`: the place in `routes` of
    // the one route of another modulator aimed at m's inputs when that route
    // is an intensity route (INTENSITY or INTENSITY_UPPER) of a controller,
    // which the render head takes at rest in scalar form; NO_CONTROLLER_INPUT
    // for any other modulator, for more or other input routes, and for all
    // while the routes are spilled.
    static constexpr uint8_t NO_CONTROLLER_INPUT = 0xFF;
    uint8_t controllerInput[MAX_MODULATORS];
    VoiceModRoute routes[HELD_ROUTES];
};

// The engine voice chain's sorting of the routes a voice's record holds
// (engine/core, EngineVoiceRenderContext): the places in
// VoiceModRoutes::routes of the routes aimed at an insert's inputs, at a
// modulator's inputs and at the send levels, each list in route order. It
// stands while the routes it sorted stay: the engine forgets it (`sorted`
// = 0) wherever it forgets the voice's routes, and it names what the routes
// were found for, so that routes found again for other copies or another
// link are sorted again. Plain data inside the voice; only the engine's
// voice chain writes it.
struct VoiceChainRoutes
{
    const void* moduleMemory = nullptr;
    const void* link = nullptr;
    int32_t moduleMemorySize = 0;
    int32_t count = 0;
    uint8_t modulatorCount = 0;
    uint8_t sorted = 0;
    uint8_t insertCount = 0;
    uint8_t inputCount = 0;
    uint8_t sendCount = 0;
    // Bit k: a route aims at send level k; in `otherSends`, one of a
    // modulator other than a controller.
    uint8_t routedSends = 0;
    uint8_t otherSends = 0;
    uint16_t inserts[VoiceModRoutes::HELD_ROUTES];
    uint16_t inputs[VoiceModRoutes::HELD_ROUTES];
    uint16_t sends[VoiceModRoutes::HELD_ROUTES];
};
