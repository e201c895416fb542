#pragma once

// The sequencer module: MIDI processing objects in a graph, tracks of timed
// events and the Standard MIDI File reader.
//
// Design
// - Records. SeqMessage (seq/src/SeqMessage.h) is the short MIDI message that
//   listeners receive and the engine's MIDI input reads; SeqEvent
//   (seq/src/SeqEvent.h) is a SeqMessage with its time in MIDI clocks (24 per
//   quarter note) and numbered values. Both are plain records, so the audio
//   base and the engine use them without pulling in the rest of the module.
// - The clock and the engine host live in the audio base, which depends on
//   this module for SeqMessage. To keep the dependency one-way the sequencer
//   declares what it asks of them as two small interfaces, SeqClock
//   (seq/src/SeqClock.h: conversion factors, positions, transport) and
//   SeqHost (seq/src/SeqHost.h: processing rate, the host's MIDI of a block,
//   MIDI back to the host). The audio base's MidiClockSync and EngineHost
//   implement them; tests use fakes.

#include "seq/src/SeqClock.h"
#include "seq/src/SeqEvent.h"
#include "seq/src/SeqHost.h"
#include "seq/src/SeqMessage.h"
