#pragma once

// The audio base: where the host's VST 2 calls meet the plug-in's audio
// processor.
//
// Design
// - Effect classes. VstEffectBase (ab/src/VstEffectBase.h) owns the AEffect
//   record and turns the five entry points into virtual operations;
//   VstEffectExt (ab/src/VstEffectExt.h) adds the extended dispatcher and
//   host queries. VstEditor (ab/src/VstEditor.h) is the editor interface the
//   dispatcher drives.
// - VstEffectAdapter (ab/src/VstEffectAdapter.h) is both the effect and the
//   EngineHost (ab/src/EngineHost.h): it compacts the host's channels, keeps
//   the block's events and calls EngineHost::Process, which runs the
//   attached ProcessorProxy (ab/src/ProcessorProxy.h) under the interface
//   lock, at the host rate or through rate conversion.
// - MidiClockSync (ab/src/MidiClockSync.h) is the player's song clock.
// - The sequencer sees the engine host and the clock only through its own
//   interfaces (seq/src/SeqHost.h, seq/src/SeqClock.h), which they implement.
// - Init_AB / Exit_AB (ab/src/AB_Init.h) start and stop the module and the
//   DSP module below it.
//
// The plug-in library builds on this: PluginBase derives from
// VstEffectAdapter, the shell plug-in from PluginBase, and its processor
// chain from ProcessorProxy.

#include "ab/src/AB_Init.h"
#include "ab/src/EngineHost.h"
#include "ab/src/MidiClockSync.h"
#include "ab/src/ProcessorProxy.h"
#include "ab/src/VstEditor.h"
#include "ab/src/VstEffectAdapter.h"
#include "ab/src/VstEffectBase.h"
#include "ab/src/VstEffectExt.h"
