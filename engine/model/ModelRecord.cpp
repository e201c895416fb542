/*
 * Turns zones, groups or a whole program into a byte record and back. One Transfer routine per
 * type lists the fields in order and runs with either a RecordWriter or a RecordReader, so both
 * directions share one layout. EncodeModelRecord writes the payload first and then puts a header
 * with kind, version, length and check value before it; DecodeModelRecord tests that header before
 * it builds a new program from the payload. The payload holds the program settings (PROGRAM only),
 * the groups (not for ZONES) and the zones, each led by its sample path.
 */
#include "engine/model/ModelRecord.h"

#include "engine/model/ModelMemory.h"
#include "engine/model/SampleLink.h"
#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace
{
// --- The two directions of one transfer routine per type -------------------
//
// Each Transfer(io, record) names the record's fields in order; the writer
// stores them and the reader fills them. The writer is handed the records of
// a const source through const_cast and only reads them.

class RecordWriter
{
public:
    // Lets a Transfer routine leave out reader-only steps with if constexpr. They have to be
    // discarded at compile time, since the writer has no Fail to call.
    static constexpr bool READING = false;

    explicit RecordWriter(GP_DataStream& stream) : stream(stream) {}

    // The overloads take non-const references, which bind only to the exact type. A field's
    // declared type therefore picks its stored form, and changing that type changes the record
    // layout without any edit to the Transfer routine.
    void operator()(bool& v) { stream.WriteBool(v); }
    void operator()(uint8_t& v) { stream.WriteByte(v); }
    void operator()(int8_t& v) { stream.WriteByte(static_cast<uint8_t>(v)); }
    void operator()(int16_t& v) { stream.WriteInt16(static_cast<uint16_t>(v)); }
    void operator()(uint16_t& v) { stream.WriteInt16(v); }
    void operator()(int32_t& v) { stream.WriteInt32(static_cast<uint32_t>(v)); }
    void operator()(uint32_t& v) { stream.WriteInt32(v); }
    void operator()(uint64_t& v)
    {
        // The low half goes first, and the reader joins the halves in the same order:
        // 0x0000000100000002 is stored as 2, then 1.
        stream.WriteInt32(static_cast<uint32_t>(v));
        stream.WriteInt32(static_cast<uint32_t>(v >> 32));
    }
    void operator()(float& v) { stream.WriteFloat(v); }
    void operator()(double& v) { stream.WriteDouble(v); }
    void operator()(String& v) { stream.WriteString(v.CStr()); }
    void operator()(Path& v)
    {
        // A path that is not set is stored as an empty string, which the reader turns back into a
        // cleared path without calling Deserialize.
        String text = v.IsEmpty() ? String() : v.Serialize();
        stream.WriteString(text.CStr());
    }
    template <typename E>
        requires std::is_enum_v<E>
    void operator()(E& v)
    {
        // A named copy is needed because the integer overloads take references. The enum is stored
        // in the width of its underlying type, so changing that type changes the layout too.
        auto raw = static_cast<std::underlying_type_t<E>>(v);
        (*this)(raw);
    }
    template <typename T, size_t N> void operator()(T (&array)[N])
    {
        // Elements are written without a count, so the array length is part of the layout. Nested
        // arrays come back to this overload until single elements are left.
        for (T& element : array)
            (*this)(element);
    }

    // A count the reader checks against its limit.
    bool Count(int32_t& count, int32_t) { return (*this)(count), true; }
    // Routines don't test each write; a failed stream is looked for here once the whole payload
    // has been written.
    bool Ok() const { return stream.GetStream()->GetState() != GP_Stream::FAILED; }

private:
    GP_DataStream& stream;
};

class RecordReader
{
public:
    static constexpr bool READING = true;

    explicit RecordReader(GP_DataStream& stream) : stream(stream) {}

    void operator()(bool& v) { v = stream.ReadBool() != 0; }
    // The result of ReadBool is stored as a number here, without the comparison with 0 that the
    // bool overload makes.
    void operator()(uint8_t& v) { v = stream.ReadBool(); }
    void operator()(int8_t& v) { v = static_cast<int8_t>(stream.ReadInt8()); }
    void operator()(int16_t& v) { v = static_cast<int16_t>(stream.ReadInt16()); }
    void operator()(uint16_t& v) { v = stream.ReadInt16(); }
    void operator()(int32_t& v) { v = stream.ReadInt32(); }
    void operator()(uint32_t& v) { v = stream.ReadUInt32(); }
    void operator()(uint64_t& v)
    {
        // Both halves are held in 64 bits, so that the shift by 32 is defined and keeps the high
        // half.
        uint64_t low = stream.ReadUInt32();
        uint64_t high = stream.ReadUInt32();
        v = low | (high << 32);
    }
    void operator()(float& v) { v = stream.ReadFloat(); }
    void operator()(double& v) { v = stream.ReadDouble(); }
    void operator()(String& v)
    {
        std::string text = stream.ReadString();
        v = text.empty() ? String() : String(text.c_str());
    }
    void operator()(Path& v)
    {
        std::string text = stream.ReadString();
        if (text.empty())
            v.Clear();
        else
            v.Deserialize(String(text.c_str()));
    }
    template <typename E>
        requires std::is_enum_v<E>
    void operator()(E& v)
    {
        std::underlying_type_t<E> raw{};
        (*this)(raw);
        v = static_cast<E>(raw);
    }
    template <typename T, size_t N> void operator()(T (&array)[N])
    {
        for (T& element : array)
            (*this)(element);
    }

    // Reads a count and checks it: 0..limit, and no more elements than the
    // bytes left could hold at 4 bytes each. A bad count fails the stream.
    bool Count(int32_t& count, int32_t limit)
    {
        count = stream.ReadInt32();
        // The size test keeps a small record from asking for a large allocation: with 3999 bytes
        // left, a count of 1000 needs 4000 and is refused. It also means that a counted element
        // must take at least 4 bytes in the record, or good records would be refused.
        if (!Ok() || count < 0 || count > limit || int64_t(count) * 4 > Remaining())
        {
            Fail();
            // A caller that goes on regardless finds no elements to loop over.
            count = 0;
            return false;
        }
        return true;
    }
    bool Ok() const { return stream.GetStream()->GetState() != GP_Stream::FAILED; }
    // Marks the stream itself as failed, so that a bad value found deep inside nested Transfer
    // calls reaches DecodeModelRecord through Ok, with no return values to pass up.
    void Fail() { stream.GetStream()->SetFailed(); }
    int64_t Remaining() const { return stream.GetStream()->Remaining(); }

private:
    GP_DataStream& stream;
};

// An optional record behind a pointer: a presence byte, then the record. The
// reader creates the record (from the object pool) when it is present.
template <typename IO, typename T> void TransferOptional(IO& io, T*& record)
{
    // When reading, this first value is overwritten by the stored byte. Transfer overloads
    // declared further down are still found from here, because IO lives in the same unnamed
    // namespace and the lookup by argument type happens at instantiation.
    uint8_t present = record != nullptr ? 1 : 0;
    io(present);
    if constexpr (IO::READING)
    {
        // Just 0 and 1 are ever written, so a larger byte means that reader and record are out of
        // step, and the stream is failed before anything is created.
        if (present > 1 || !io.Ok())
        {
            io.Fail();
            return;
        }
        if (present == 1 && record == nullptr)
        {
            // The new record is stored in its owner's pointer before it is filled, so a read that
            // fails later still leaves it with the decoded program. Lack of storage is thrown, and
            // DecodeModelRecord turns it into a refusal.
            record = NewModelObject<T>();
            if (record == nullptr)
                throw std::bad_alloc();
        }
    }
    if (record != nullptr)
        Transfer(io, *record);
}

// --- Records of the parameter subsystem ------------------------------------

template <typename IO> void Transfer(IO& io, NoteValue& v)
{
    io(v.synced);
    io(v.noteValue);
    io(v.roundToWhole);
    io(v.noRounding);
}

template <typename IO> void Transfer(IO& io, ModTargetList& v)
{
    // All entries are stored, not just the first count of them, so the list takes the same space
    // however many are in use.
    for (ModTarget& entry : v.entries)
    {
        io(entry.target);
        io(entry.targetObjIdx);
        io(entry.intensity);
    }
    io(v.count);
}

template <typename IO> void Transfer(IO& io, LfoSettings& v)
{
    io(v.subtype);
    io(v.delay);
    Transfer(io, v.delayNote);
    io(v.levelSine);
    io(v.levelRectangle);
    io(v.levelTriangle);
    io(v.levelSawtooth);
    io(v.levelRandom);
    io(v.version);
}

template <typename IO> void Transfer(IO& io, EnvelopeSettings& v)
{
    // The subtype does not choose what follows: the ahdsr, flex and dbd settings are all stored,
    // so that switching the subtype after a paste finds the values the source had.
    io(v.subtype);
    AhdsrSettings& a = v.ahdsr;
    io(a.sustain);
    io(a.attack);
    io(a.hold);
    io(a.decay);
    io(a.release);
    io(a.atkCurving);
    Transfer(io, a.attackNote);
    Transfer(io, a.holdNote);
    Transfer(io, a.decayNote);
    Transfer(io, a.releaseNote);
    FlexEnvSettings& f = v.flex;
    io(f.levels);
    io(f.times);
    io(f.slopes);
    io(f.loopEnd);
    io(f.loopStart);
    io(f.releaseEnd);
    Transfer(io, f.gridNote);
    DbdSettings& d = v.dbd;
    io(d.breakLevel);
    io(d.decay1);
    io(d.decay2);
    Transfer(io, d.decay1Note);
    Transfer(io, d.decay2Note);
    io(v.version);
}

template <typename IO> void Transfer(IO& io, StepModSettings& v)
{
    io(v.subtype);
    io(v.numSteps);
    io(v.steps);
    io(v.singleTrigger);
    io(v.snapTo12);
    io(v.version);
}

template <typename IO> void Transfer(IO& io, EnvFollowSettings& v)
{
    io(v.subtype);
    io(v.attack);
    io(v.decay);
    io(v.gain);
    io(v.adaptionSpeed);
    io(v.version);
}

template <typename IO> void Transfer(IO& io, GlideSettings& v)
{
    io(v.subtype);
    io(v.coef);
    Transfer(io, v.coefNote);
    io(v.version);
}

template <typename IO> void Transfer(IO& io, InternalModulator& v)
{
    Transfer(io, v.targets);
    io(v.classID);
    io(v.kind);
    io(v.bypass);
    io(v.legacyVolumeEnvBehaviour);
    io(v.routersOpen);
    // All five settings blocks are stored whatever kind says. Skipping the ones not in use would
    // need the same condition on both sides and would lose their values.
    Transfer(io, v.lfo);
    Transfer(io, v.envelope);
    Transfer(io, v.step);
    Transfer(io, v.follower);
    Transfer(io, v.glide);
    io(v.frequency);
    io(v.pulseWidth);
    io(v.retrigger);
    io(v.normalizedFrequency);
    Transfer(io, v.frequencyNote);
    io(v.name);
    io(v.version);
}

template <typename IO> void Transfer(IO& io, ExternalModulator& v)
{
    Transfer(io, v.targets);
    io(v.kind);
    io(v.bypass);
    io(v.legacyStatModBehaviour);
    io(v.classID);
    io(v.table);
    // Stored beside the table as plain fields; tablePresent and tablePrepared are copied as they
    // stand and don't decide whether the table is in the record.
    io(v.pointMask);
    io(v.tablePresent);
    io(v.tablePrepared);
    io(v.source);
    io(v.ccNumber);
    io(v.delay);
    io(v.initialValue);
    io(v.tableOpen);
    io(v.name);
    io(v.version);
}

template <typename IO> void Transfer(IO& io, SpeakerSetup& v)
{
    for (Speaker& speaker : v.speakers)
    {
        io(speaker.x);
        io(speaker.y);
        io(speaker.role);
    }
    io(v.count);
}

template <typename IO> void Transfer(IO& io, EffectSlotParams& v)
{
    // The type does not select a block: the parameters of each effect below are stored for every
    // slot, so the position of a field never depends on the type. A new effect's fields have to be
    // added for both directions at once, which a line in this routine does.
    io(v.type);
    io(v.classID);
    io(v.outLevel);
    io(v.outLevelDry);
    io(v.bypass);
    io(v.sendFXOutPartition);
    io(v.routersOpen);

    io(v.delay.time);
    Transfer(io, v.delay.timeNote);
    io(v.delay.feedback);
    io(v.delay.damping);
    io(v.delay.panning);
    io(v.delay.version);

    io(v.chorus.baseDelay);
    io(v.chorus.depth);
    io(v.chorus.speed);
    io(v.chorus.phase);
    Transfer(io, v.chorus.speedNote);
    io(v.chorus.version);

    io(v.flanger.color);
    io(v.flanger.depth);
    io(v.flanger.speed);
    io(v.flanger.phase);
    io(v.flanger.feedback);
    Transfer(io, v.flanger.speedNote);
    io(v.flanger.version);

    io(v.phaser.depth);
    io(v.phaser.speed);
    io(v.phaser.phase);
    io(v.phaser.feedback);
    Transfer(io, v.phaser.speedNote);
    io(v.phaser.version);

    io(v.gainer.gain);
    io(v.gainer.version);

    io(v.reverb.preDelay);
    io(v.reverb.roomsize);
    io(v.reverb.color);
    io(v.reverb.stereo);
    io(v.reverb.filter);
    io(v.reverb.version);

    ConvolutionParams& c = v.convolution;
    // The impulse file travels as a path only; its contents are not part of the record.
    io(c.irFile);
    io(c.sampleRateDecFactor);
    io(c.convolutionBlockSize);
    io(c.preDelay);
    io(c.lengthRatio_ER);
    io(c.freqHighPass_ER);
    io(c.freqLowPass_ER);
    io(c.lengthRatio_LR);
    io(c.freqHighPass_LR);
    io(c.freqLowPass_LR);
    io(c.er_lr_XPoint);
    io(c.reverse);
    io(c.autoGain);
    io(c.preserveLengthIR);
    io(c.bypassLatencyCompensation);
    io(c.envActive);
    io(c.envTime);
    io(c.envLevel);
    io(c.version);

    io(v.limiter.inGain);
    io(v.limiter.rlsTime);
    io(v.limiter.version);

    io(v.compressor.threshold);
    io(v.compressor.ratio);
    io(v.compressor.attack);
    io(v.compressor.release);
    io(v.compressor.stereoLink);
    io(v.compressor.model);
    io(v.compressor.version);

    io(v.inverter.phase);
    io(v.inverter.panorama);
    io(v.inverter.version);

    SurroundPannerParams& p = v.surroundPanner;
    Transfer(io, p.speakers);
    Transfer(io, p.sources);
    io(p.flag);
    io(p.lfeXOverFreq);
    io(p.lfeVolume);
    io(p.size);
    io(p.divergence);
    io(p.useSpeakerDelays);
    io(p.useAirAbsorption);
    io(p.useDopplerEffect);
    io(p.offsetDistance);
    io(p.offsetAzimuth);
    io(p.offsetX);
    io(p.offsetY);
    io(p.amountDelay);
    io(p.amountAir);
    io(p.amountDoppler);
    io(p.volumeAlgorithm);
    io(p.presetSpeakerSetup);
    io(p.version);

    io(v.lofi.bits);
    io(v.lofi.downSample);
    io(v.lofi.noiseLevel);
    io(v.lofi.noiseColor);
    io(v.lofi.shIsInteger);
    io(v.lofi.version);

    io(v.shaper.shape);
    io(v.shaper.version);

    io(v.stereo.spread);
    io(v.stereo.pan);
    io(v.stereo.pseudo);
    io(v.stereo.version);

    io(v.distortion.drive);
    io(v.distortion.damping);
    io(v.distortion.type);
    io(v.distortion.version);

    FilterParams& f = v.filter;
    io(f.subtype);
    io(f.cutoff);
    io(f.resonance);
    io(f.shiftB);
    io(f.shiftC);
    io(f.resB);
    io(f.resC);
    io(f.typeA);
    io(f.typeB);
    io(f.typeC);
    io(f.bypA);
    io(f.bypB);
    io(f.bypC);
    io(f.gain);
    io(f.freq_1);
    io(f.bandWidth_1);
    io(f.gain_1);
    io(f.freq_2);
    io(f.bandWidth_2);
    io(f.gain_2);
    io(f.freq_3);
    io(f.bandWidth_3);
    io(f.gain_3);
    io(f.version);

    io(v.sendLevels.level);
    io(v.sendLevels.version);
    io(v.version);
}

// --- Records of the object model -------------------------------------------

template <typename IO> void Transfer(IO& io, ZoneLoop& v)
{
    io(v.loopStart);
    io(v.loopLength);
    io(v.loopCount);
    io(v.alternatingLoop);
    io(v.mode);
    io(v.changed);
    io(v.loopTuning);
    io(v.xfadeLength);
    io(v.version);
}

template <typename IO> void Transfer(IO& io, SliceList& v)
{
    // Head and count are read into locals because the list hands them out by value. The writer
    // stores the list's own numbers, while the reader overwrites these locals before using them.
    int32_t head = v.Head();
    io(head);
    int32_t count = v.Count();
    // At most 1048576 entries are accepted. After a refused count the stream is already failed, so
    // returning early cannot pass for an empty list.
    if (!io.Count(count, 1 << 20))
        return;
    std::vector<SliceList::Entry> entries(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        SliceList::Entry& entry = entries[static_cast<size_t>(i)];
        entry = {v.Position(i), v.Flags(i)};
        io(entry.position);
        io(entry.flags);
    }
    if constexpr (IO::READING)
    {
        // A list cut short by the end of the data is dropped here rather than assigned with unread
        // entries.
        if (!io.Ok())
            return;
        // Assign answering false is treated as lack of storage and takes the same way out as a
        // failed NewModelObject.
        if (!v.Assign(entries))
            throw std::bad_alloc();
        v.SetHead(head);
    }
}

// The zone without its sample (its path travels beside it).
template <typename IO> void Transfer(IO& io, Zone& v)
{
    // Holds the index that WriteZone put in, which for a group record is the position among the
    // copied groups. On reading it replaces the group the zone was added to.
    io(v.groupIdx);
    io(v.selected);
    io(v.isReferenceZone);
    io(v.sampleStart);
    io(v.sampleEnd);
    io(v.lowVelocity);
    io(v.highVelocity);
    io(v.lowKey);
    io(v.highKey);
    io(v.fadeLowVelo);
    io(v.fadeHighVelo);
    io(v.fadeLowKey);
    io(v.fadeHighKey);
    io(v.rootKey);
    io(v.zoneVolume);
    io(v.zonePan);
    io(v.zoneTune);
    Transfer(io, v.slices);
    io(v.startSlice);
    io(v.endSlice);
    for (ZoneLoop& range : v.sliceRanges)
        Transfer(io, range);
    // Stops at ZONE_LOOPS, so loops 0 to 7 are stored; the extra record at index 8 (NO_LOOP) is
    // never active and is left out.
    for (int32_t i = 0; i < ZONE_LOOPS; ++i)
        Transfer(io, v.loops[i]);
    io(v.version);
}

template <typename IO> void Transfer(IO& io, Group& v)
{
    io(v.name);
    io(v.version);
    io(v.midiChannel);
    io(v.sampleChannelCount);
    io(v.output);
    io(v.voiceGroup);
    io(v.volume);
    io(v.pan);
    io(v.tune);
    io(v.keyTracking);
    io(v.reverse);
    io(v.releaseTrigger);
    io(v.releaseTriggerNoteMonophonic);
    io(v.rlsTrigCounter);
    io(v.interpQuality);
    io(v.interpQualityOffline);
    io(v.selectedForEdit);
    io(v.fxIdxAmpSplitPoint);
    io(v.fxBeingEdited);
    io(v.idxFXBeingEdited);

    PlaybackMode& p = v.playback;
    io(p.mode);
    io(p.smooth);
    io(p.speed);
    Transfer(io, p.speedNote);
    io(p.hiQuality);
    io(p.dcFilter);
    io(p.formantShift);
    io(p.grainLength);
    io(p.legato);
    io(p.sliceAttack);
    io(p.sliceRelease);
    io(p.sliceAutoPlay);
    io(p.transientCopy);
    io(p.transientSize);
    io(p.analysisGrainSize);
    io(p.variant);
    io(p.version);

    for (StartCriteria& c : v.startCriteria)
    {
        io(c.mode);
        io(c.key_min);
        io(c.key_max);
        io(c.controller);
        io(c.cc_min);
        io(c.cc_max);
        io(c.sliceZoneIdx);
        io(c.sliceZoneSliceIdx);
        io(c.sequencerOnly);
        io(c.cycleClass);
        io(c.nextCriteria);
        io(c.version);
    }

    io(v.playPosOffset.snapToZero);
    io(v.playPosOffset.offset);
    Transfer(io, v.playPosOffset.offsetNote);
    io(v.playPosOffset.version);
    io(v.loopOffset.snapToZero);
    io(v.loopOffset.offsetLoopStart);
    io(v.loopOffset.offsetLoopLength);
    Transfer(io, v.loopOffset.loopStartNote);
    Transfer(io, v.loopOffset.loopLengthNote);
    io(v.loopOffset.version);

    io(v.sendLevels.delay);
    io(v.sendLevels.chorus);
    io(v.sendLevels.flanger);
    io(v.sendLevels.phaser);
    io(v.sendLevels.reverb);

    for (GroupOutRouting& table : v.outRouting)
        for (int32_t r = 0; r < table.RowCount(); ++r)
        {
            // Rows are reached by value, so each goes through a local and is set again. The writer
            // thereby puts back the value it has just read, and the reader puts in the stored one.
            // Row counts are not stored: both sides must get the same RowCount for the same table.
            uint64_t row = table.GetRow(r);
            io(row);
            table.SetRow(r, row);
        }
    io(v.insertOrder);

    // Each slot gives at least its presence byte, so an empty slot keeps its place and the records
    // after it return to the same slot numbers.
    for (EffectSlotParams*& record : v.insertEffects)
        TransferOptional(io, record);
    for (InternalModulator*& record : v.internalModulators)
        TransferOptional(io, record);
    for (ExternalModulator*& record : v.externalModulators)
        TransferOptional(io, record);
}

template <typename IO> void Transfer(IO& io, ScriptSource& v)
{
    io(v.sourceText);
    io(v.password);
    io(v.description);
    io(v.touchedButNotApplied);
    io(v.bypass);
    io(v.rebuildPending);
    // The reader's own size is overwritten by Count; the limit is 1048576 lines.
    int32_t count = static_cast<int32_t>(v.persistentValues.size());
    if (!io.Count(count, 1 << 20))
        return;
    // The vector must have its final size before the loop, which then fills the lines in place.
    // The writer skips this, as it would wipe the source's values.
    if constexpr (IO::READING)
        v.persistentValues.assign(static_cast<size_t>(count), String());
    for (String& line : v.persistentValues)
        io(line);
    io(v.sourceEditorOpen);
    io(v.accessFlag);
    io(v.version);
}

template <typename IO> void Transfer(IO& io, VoiceGroup& v)
{
    io(v.name);
    io(v.maxNumVoices);
    io(v.mode);
    io(v.preferReleased);
    io(v.msFadeTime);
    io(v.exclusionGroup);
    io(v.version);
}

// The program's own settings.
template <typename IO> void TransferSettings(IO& io, Program& v)
{
    // Groups and zones are not included: EncodeModelRecord stores them after these settings, and
    // DecodeModelRecord must read them in that order.
    io(v.name);
    io(v.version);
    io(v.tune);
    io(v.volume);
    io(v.pan);
    io(v.lowKey);
    io(v.highKey);
    io(v.lowVelocity);
    io(v.highVelocity);
    io(v.transpose);
    for (ScriptSource& source : v.scriptSources)
        Transfer(io, source);
    int32_t conditions = static_cast<int32_t>(v.conditionNames.size());
    // Returning here leaves the settings below unread, but the stream is failed, so the whole
    // record is refused.
    if (!io.Count(conditions, 1 << 20))
        return;
    if constexpr (IO::READING)
        v.conditionNames.assign(static_cast<size_t>(conditions), String());
    for (String& condition : v.conditionNames)
        io(condition);
    io(v.activeGroupIdx);
    io(v.selectedZonesOnly);
    io(v.selectedGroupsOnly);
    io(v.upDownMixOpenGroup);
    for (VoiceGroup& record : v.voiceGroups)
        Transfer(io, record);
    for (EffectSlotParams*& record : v.insertEffects)
        TransferOptional(io, record);
    for (EffectSlotParams*& record : v.sendEffects)
        TransferOptional(io, record);
    io(v.cc64Mode);
    io(v.defaultKeyKeySwitch);
    io(v.masterZoneIdx);
    io(v.qsxChannelPreloadSize);
    io(v.midiChannel);
    io(v.solo);
    io(v.mute);
    io(v.catIconIdx);
    io(v.instrumentAuthor);
    io(v.instrumentURL);
    io(v.instrumentCat1);
    io(v.instrumentCat2);
    io(v.instrumentCat3);
    io(v.numBytesSamplesTotal);
    io(v.ifxBeingEdited);
    io(v.ifxVisible);
    io(v.idxIFXBeingEdited);
}

// A zone record: the sample's path, then the zone with groupIndex as its group.
void WriteZone(RecordWriter& writer, const Zone& zone, int32_t groupIndex)
{
    // Stays empty for a zone without a sample. The path is still written, so that every zone
    // starts with one.
    Path samplePath;
    if (zone.sample != nullptr)
        GetSamplePath(zone.sample, samplePath);
    writer(samplePath);
    Zone& mutableZone = const_cast<Zone&>(zone);
    int32_t kept = mutableZone.groupIdx;
    // The index is swapped in the source zone itself, since Transfer reads it from there, and is
    // put back afterwards. Nothing else may rely on the zone's group index during this call,
    // although the zone is passed as const.
    mutableZone.groupIdx = groupIndex;
    Transfer(writer, mutableZone);
    mutableZone.groupIdx = kept;
}
} // namespace

uint32_t ModelRecordCheck(const uint8_t* data, size_t size) noexcept
{
    // This is the 32-bit FNV-1a hash; the unsigned product wraps modulo 2^32. With no bytes the
    // result is the start value. It shows accidental changes to the payload and is not a
    // signature.
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
    {
        hash ^= data[i];
        hash *= 16777619u;
    }
    return hash;
}

bool EncodeModelRecord(ModelRecordKind kind, const Program& source, const std::vector<int32_t>& indexes,
                       std::vector<uint8_t>& out)
{
    GP_MemoryStream memory;
    if (!memory.OpenOwned(GP_Stream::WRITE, 65536, 65536))
        return false;
    GP_DataStream stream(&memory);
    RecordWriter writer(stream);
    // The cast is needed because the Transfer routines take non-const references for both
    // directions.
    Program& program = const_cast<Program&>(source);

    std::vector<int32_t> groupList;
    std::vector<int32_t> zoneList;
    std::vector<int32_t> zoneGroups; // group index each zone is written with
    switch (kind)
    {
    case ModelRecordKind::ZONES:
        // Zones keep the order of the list, and an index listed twice is stored twice. Indexes
        // without a zone are skipped.
        for (int32_t z : indexes)
            if (const Zone* zone = source.GetZone(z))
            {
                zoneList.push_back(z);
                zoneGroups.push_back(zone->groupIdx);
            }
        break;
    case ModelRecordKind::GROUPS:
        for (int32_t g : indexes)
            if (source.GetGroup(g) != nullptr && std::find(groupList.begin(), groupList.end(), g) == groupList.end())
                groupList.push_back(g);
        for (int32_t z = 0; z < source.GetZoneCount(); ++z)
        {
            auto found = std::find(groupList.begin(), groupList.end(), source.GetZone(z)->groupIdx);
            if (found == groupList.end())
                continue;
            zoneList.push_back(z);
            // The position in groupList becomes the zone's group index. With groups 5 and 2
            // copied, in that order, a zone of group 2 is written with index 1. The zones
            // themselves follow in program order.
            zoneGroups.push_back(static_cast<int32_t>(found - groupList.begin()));
        }
        break;
    case ModelRecordKind::PROGRAM:
        // The settings go into the payload at once, before the lists are built, which puts them
        // ahead of the group count. The indexes argument is not used for this kind.
        TransferSettings(writer, program);
        for (int32_t g = 0; g < source.GetGroupCount(); ++g)
            groupList.push_back(g);
        for (int32_t z = 0; z < source.GetZoneCount(); ++z)
        {
            zoneList.push_back(z);
            zoneGroups.push_back(source.GetZone(z)->groupIdx);
        }
        break;
    default:
        return false;
    }
    // A zone record has no group count at all, not even 0; the decoder leaves out the read under
    // the same condition.
    if (kind != ModelRecordKind::ZONES)
    {
        int32_t groupCount = static_cast<int32_t>(groupList.size());
        writer(groupCount);
        for (int32_t g : groupList)
            Transfer(writer, *program.GetGroup(g));
    }
    int32_t zoneCount = static_cast<int32_t>(zoneList.size());
    writer(zoneCount);
    for (size_t i = 0; i < zoneList.size(); ++i)
        WriteZone(writer, *source.GetZone(zoneList[i]), zoneGroups[i]);
    // Tested before out is touched, so a failed encoding leaves the caller's bytes as they were.
    if (!writer.Ok())
        return false;

    const uint8_t* payload = memory.GetBuffer();
    // The stream was only written forwards, so its position is the payload length. The header
    // comes second because it needs this length and the check value.
    uint32_t payloadBytes = static_cast<uint32_t>(memory.Tell());
    out.clear();
    out.reserve(MODEL_RECORD_HEADER_BYTES + payloadBytes);
    GP_MemoryStream headerMemory;
    uint8_t header[MODEL_RECORD_HEADER_BYTES] = {};
    headerMemory.OpenBuffer(GP_Stream::WRITE, header, sizeof(header));
    GP_DataStream headerStream(&headerMemory);
    headerStream.WriteInt32(MODEL_RECORD_MAGIC);
    headerStream.WriteInt32(static_cast<uint32_t>(kind));
    headerStream.WriteInt16(MODEL_RECORD_VERSION);
    headerStream.WriteInt16(0);
    headerStream.WriteInt32(payloadBytes);
    headerStream.WriteInt32(ModelRecordCheck(payload, payloadBytes));
    out.insert(out.end(), header, header + sizeof(header));
    out.insert(out.end(), payload, payload + payloadBytes);
    return true;
}

bool DecodeModelRecord(const uint8_t* data, size_t size, ModelRecordKind expected, DecodedModel& out)
{
    // The size has to cover the header before anything is read, which also keeps the subtraction
    // below from wrapping. The upper bound matches the 32-bit length field.
    if (data == nullptr || size < MODEL_RECORD_HEADER_BYTES || size > UINT32_MAX)
        return false;
    GP_MemoryStream headerMemory;
    headerMemory.OpenBuffer(GP_Stream::READ, const_cast<uint8_t*>(data), MODEL_RECORD_HEADER_BYTES);
    GP_DataStream header(&headerMemory);
    uint32_t magic = header.ReadUInt32();
    uint32_t kind = header.ReadUInt32();
    uint16_t version = header.ReadInt16();
    uint16_t reserved = header.ReadInt16();
    uint32_t payloadBytes = header.ReadUInt32();
    uint32_t check = header.ReadUInt32();
    // The length must match exactly, so both a cut record and one with bytes added behind it are
    // refused.
    if (magic != MODEL_RECORD_MAGIC || kind != static_cast<uint32_t>(expected) || version != MODEL_RECORD_VERSION ||
        reserved != 0 || payloadBytes != size - MODEL_RECORD_HEADER_BYTES)
        return false;
    const uint8_t* payload = data + MODEL_RECORD_HEADER_BYTES;
    if (ModelRecordCheck(payload, payloadBytes) != check)
        return false;

    out.kind = expected;
    // From here on out is replaced, and a later refusal leaves it partly filled; callers may use
    // it only after true. Refusals above leave it untouched.
    out.program = std::make_unique<Program>();
    out.zoneSamples.clear();
    Program& program = *out.program;
    GP_MemoryStream memory;
    memory.OpenBuffer(GP_Stream::READ, const_cast<uint8_t*>(payload), payloadBytes);
    GP_DataStream stream(&memory);
    RecordReader reader(stream);
    try
    {
        if (expected == ModelRecordKind::PROGRAM)
            TransferSettings(reader, program);
        int32_t groupCount = 0;
        if (expected != ModelRecordKind::ZONES)
        {
            if (!reader.Count(groupCount, MAX_GROUPS))
                return false;
            // A failed stream ends the loop early, and the test before the zone count then refuses
            // the record.
            for (int32_t g = 0; g < groupCount && reader.Ok(); ++g)
            {
                int32_t index = program.AddGroup(-1);
                if (index < 0)
                    return false;
                Transfer(reader, *program.GetGroup(index));
            }
        }
        int32_t zoneCount = 0;
        if (!reader.Ok() || !reader.Count(zoneCount, MAX_ZONES))
            return false;
        // Zones of a zone list keep their source group indexes; the decoder
        // holds them in a scratch group 0 and restores the index afterwards.
        if (expected == ModelRecordKind::ZONES && zoneCount > 0)
            program.AddGroup(-1);
        for (int32_t z = 0; z < zoneCount && reader.Ok(); ++z)
        {
            Path samplePath;
            reader(samplePath);
            // Group 0 is only a place to add the zone; Transfer then overwrites its group index
            // with the stored one. A zone copied from group 7 thus comes out with index 7, though
            // a zone record's program has just the scratch group, and PasteZones replaces the
            // index.
            int32_t index = program.AddZone(0);
            if (index < 0)
                return false;
            Zone& zone = *program.GetZone(index);
            Transfer(reader, zone);
            if (!reader.Ok())
                return false;
            // Group indexes must point into the groups just read: with 2 groups, 0 and 1 pass.
            // Zone records are exempt, as their indexes refer to the source program.
            if (expected != ModelRecordKind::ZONES && (zone.groupIdx < 0 || zone.groupIdx >= groupCount))
                return false;
            // One path is added per zone, empty ones included, so zoneSamples[i] belongs to zone
            // i.
            out.zoneSamples.push_back(std::move(samplePath));
        }
        // Bytes left over mean that the fields read don't match those written, even though the
        // length and check value agreed.
        if (!reader.Ok() || reader.Remaining() != 0)
            return false;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // The zones were added to group 0 and then given their own indexes, so the per-group counts
    // are taken anew. A zone record is left out because its indexes may lie beyond the scratch
    // group.
    if (expected != ModelRecordKind::ZONES)
        program.RecountGroupZones();
    return true;
}
