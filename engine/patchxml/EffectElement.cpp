/*
 * Moves effect slots between their records and the Z2_Effect element. On load the slot is made
 * ready by ResetEffectSlot, then ReadEffect applies the common keys and takes the type from the
 * tag of the child, whose list goes on to ReadEffectChild. On save WriteEffectChain leaves out
 * records that IsEffectWritable refuses and hands the others to WriteEffect, which frames the
 * common keys and the typed child. Nothing is kept between calls; the results live in the record
 * and the stream.
 */
#include "engine/patchxml/EffectElement.h"

#include "engine/model/ModelMemory.h"
#include "engine/patchxml/EffectChildElements.h"
#include "engine/patchxml/PatchXmlGrammar.h"
#include "engine/patchxml/XmlElementValues.h"
#include "engine/patchxml/XmlLineWriter.h"
#include "engine/patchxml/XmlNumbers.h"

#include <cmath>
#include <cstring>

// A new effect child needs its case here; without one it maps to NONE and ReadEffect passes over
// its block.
EffectType GetEffectTypeOfChild(int32_t childCode) noexcept
{
    switch (childCode)
    {
    case XML_CHILD_COMPRESSOR:
        return EffectType::COMPRESSOR;
    case XML_CHILD_LIMITER:
        return EffectType::LIMITER;
    case XML_CHILD_INVERTER:
        return EffectType::INVERTER;
    case XML_CHILD_SURROUND_PANNER:
        return EffectType::SURROUND_PANNER;
    case XML_CHILD_SHAPER:
        return EffectType::SHAPER;
    case XML_CHILD_FILTER:
        return EffectType::FILTER;
    case XML_CHILD_LOFI:
        return EffectType::LOFI;
    case XML_CHILD_STEREO:
        return EffectType::STEREO;
    case XML_CHILD_DISTORTION:
        return EffectType::DISTORTION;
    case XML_CHILD_SEND_LEVELS:
        return EffectType::SEND_LEVELS;
    case XML_CHILD_PHASER:
        return EffectType::PHASER;
    case XML_CHILD_FLANGER:
        return EffectType::FLANGER;
    case XML_CHILD_CHORUS:
        return EffectType::CHORUS;
    case XML_CHILD_REVERB:
        return EffectType::REVERB;
    case XML_CHILD_DELAY:
        return EffectType::DELAY;
    case XML_CHILD_VOV:
        return EffectType::CONVOLUTION;
    case XML_CHILD_GAINER:
        return EffectType::GAINER;
    default:
        return EffectType::NONE;
    }
}

EffectSlotParams* ResetEffectSlot(EffectSlotParams** slots, int32_t count, int32_t index)
{
    if (index < 0 || index >= count)
        return nullptr;
    // A record already in the slot is reused, so pointers to it stay valid and only its values are
    // reset. Without storage the slot stays null and so does the answer, which the caller has to
    // check.
    if (slots[index] == nullptr)
        slots[index] = NewModelObject<EffectSlotParams>();
    if (slots[index] != nullptr)
        slots[index]->SetDefaults();
    return slots[index];
}

void ReadEffect(EffectSlotParams& record, const ValueList& own, const ValueList* child, const Path& base)
{
    // Keys missing from the list keep what the record holds, which is why the slot is reset before
    // the reading.
    ApplyParameters(own, [&record](const char* name, const char* value) {
        if (std::strcmp(name, "routersOpen") == 0)
            record.routersOpen = ReadXmlFlag(value);
        else if (std::strcmp(name, "classID") == 0)
            record.classID = ReadXmlInt(value);
        else if (std::strcmp(name, "bypass") == 0)
            record.bypass = ReadXmlFlag(value);
        else if (std::strcmp(name, "outLevel") == 0)
            record.outLevel = ReadXmlFloat(value);
        else if (std::strcmp(name, "outLevelDry") == 0)
            record.outLevelDry = ReadXmlFloat(value);
        else if (std::strcmp(name, "sendFXOutPartition") == 0)
        {
            // Casting a double outside the int32_t range is undefined, so both ends are caught
            // first: 2.9 gives 2, -1.7 gives -1 and 3e9 gives INT32_MAX.
            double partition = std::trunc(ReadXmlDouble(value));
            record.sendFXOutPartition = partition >= 2147483647.0    ? INT32_MAX
                                        : partition <= -2147483648.0 ? INT32_MIN
                                                                     : static_cast<int32_t>(partition);
        }
        else
            return std::strcmp(name, "version") == 0;
        return true;
    });
    if (child == nullptr)
        return;
    const EffectType type = GetEffectTypeOfChild(child->tag);
    // A tag that names no effect leaves the type as it was; the common keys above stay applied.
    if (type == EffectType::NONE)
        return;
    record.type = type;
    ReadEffectChild(record, type, *child, base);
}

int32_t WriteEffect(const EffectSlotParams& record, FileStream& stream, int32_t index, int32_t level,
                    int32_t saveMode, const Path& base)
{
    WriteXmlIndexTag(stream, level, "Z2_Effect", index, EFFECT_ELEMENT_VERSION);
    const int32_t inner = level + 1;
    WriteXmlValueFlag(stream, inner, "routersOpen", record.routersOpen);
    WriteXmlValueInt(stream, inner, "classID", record.classID);
    WriteXmlValueFlag(stream, inner, "bypass", record.bypass);
    WriteXmlValueFloat(stream, inner, "outLevel", record.outLevel);
    WriteXmlValueFloat(stream, inner, "outLevelDry", record.outLevelDry);
    WriteXmlValueInt(stream, inner, "sendFXOutPartition", record.sendFXOutPartition);
    // The answer is not looked at: a record without a writable child would get an element of
    // common keys alone, so callers test IsEffectWritable first, as WriteEffectChain does.
    WriteEffectChild(record, stream, inner, saveMode, base);
    WriteXmlEndTag(stream, level, "Z2_Effect");
    return 1;
}

int32_t WriteEffectChain(const EffectSlotParams* const* records, int32_t count, FileStream& stream, int32_t level,
                         const char* tag, int32_t saveMode, const Path& base)
{
    return WriteXmlRecordList(records, count, stream, level, tag, IsEffectWritable,
                              [saveMode, &base](const EffectSlotParams& record, FileStream& out, int32_t index,
                                                int32_t depth) {
                                  return WriteEffect(record, out, index, depth, saveMode, base);
                              });
}
