#pragma once

// The sequencer module: MIDI processing objects in a graph, tracks of timed
// events, the Standard MIDI File reader, the objects' persistence and the WAV
// file writer that renders go to.
//
// Design
// - Records. SeqMessage (SeqMessage.h) is the short MIDI message that
//   listeners receive and the engine's MIDI input reads; SeqEvent (SeqEvent.h)
//   is a SeqMessage with its time in MIDI clocks (24 per quarter note) and
//   four numbered values. Both are plain records, so the audio base and the
//   engine use them without pulling in the rest of the module.
// - Clock and host. The song clock and the engine host live in the audio
//   base, which depends on this module for SeqMessage. To keep the
//   dependency one-way the sequencer states what it asks of them as two
//   small interfaces: SeqClock (SeqClock.h: samples per clock and clocks per
//   sample, the song position at a block's start, tempo and transport) and
//   SeqHost (SeqHost.h: processing rate, the host's MIDI of a block, MIDI
//   back to the host). The audio base's MidiClockSync and EngineHost
//   implement them; tests use fakes. The graph holds both, owning neither,
//   and tracks reach the clock through their graph.
// - Objects. SeqNode (SeqNode.h) emits events on numbered outputs, along the
//   outputs' wires and to its listeners, and counts held notes so that it
//   can switch them off. SeqObject (SeqObject.h) adds a name, ports and an id
//   unique among its siblings; the type id chooses class, name and input
//   handler. SeqGraph (SeqGraph.h) makes, finds and deletes objects. Wires are
//   made only by SeqObject::Connect, which refuses loops.
// - Tracks. SeqTrack (SeqTrack.h) holds parts (SeqPart.h), each an event list
//   (SeqEventList.h) of nodes from one process-wide locked block pool
//   (SeqEventPool.h). Per block the track is located to the block's start,
//   queues the block's events with their sample offsets and emits them
//   sample by sample. Files enter tracks through ReadMidiFile
//   (SeqMidiFileReader.h), or SeqGraph::LoadMidiFile for a graph's track.
// - Block step and transport. SeqGraph::ProcessBlock is the one per-block
//   entry: it carries out the transport requests of the control thread
//   (start, stop, rewind, tempo, loop; a fixed command ring,
//   SeqTransportQueue.h), follows a change of the processing rate, advances
//   the clock, sends a pending all-notes-off before the block's events are
//   queued, and delivers the tracks' events. The clock and the tracks are
//   written only there. The song's length comes from the tracks' events and
//   tempo changes (SeqGraph::GetSongLength), a rewind restores the song's
//   start tempo.
// - Persistence. Every object writes and reads itself as an "OBJ" element
//   through a small cursor over the Xerces-C DOM (SeqXml.h) and as a
//   versioned data-stream record (SeqPersistence.cpp); the graph makes an
//   object from either. Counts, lengths and nesting are bounded by the
//   stream.
// - WAV writer. WaveFileWriter (WaveFileWriter.h), an AudioFileWriter
//   (AudioFileWriter.h) built from RIFF chunk objects (RiffChunk.h), turns
//   float blocks into 8-, 16-, 20-, 24-bit integer or 32-bit float files and
//   reports every failed write and seek.
// - Module start. Init_SEQ and Exit_SEQ (SeqInit.h) check the versions and
//   start the XML library.
//
// Threads: the block step (transport requests, locate, queue, dispatch,
// emit, the listeners and the input handlers) runs on the audio thread and
// neither allocates nor waits; objects, parts and events are made, read and
// removed on the control thread while the graph is busy (which waits for a
// running block step to end) or the clock is stopped. The event pool and
// each event list have one lock each, held only around taking or returning a
// node and around appending or splicing.

#include "seq/src/SeqClock.h"
#include "seq/src/SeqEvent.h"
#include "seq/src/SeqGraph.h"
#include "seq/src/SeqHost.h"
#include "seq/src/SeqInit.h"
#include "seq/src/SeqListener.h"
#include "seq/src/SeqMessage.h"
#include "seq/src/SeqMidiFileReader.h"
#include "seq/src/SeqObject.h"
#include "seq/src/SeqTrack.h"
#include "seq/src/SeqXml.h"
#include "seq/src/WaveFileWriter.h"
