/*
 * Writes a rack as nested XML and applies parameter lists read from such XML back to the model.
 * WriteBank emits the parameters, scripts, outputs and slots in that order, each through its own
 * helper. The readers match each name against the known keys, store the converted value, and
 * answer false for a name they do not know. Writers and readers share no key table, so a key
 * format changed on one side must be changed on the other.
 */
#include "engine/patchxml/BankElement.h"

#include "engine/model/Container.h"
#include "engine/model/Output.h"
#include "engine/model/Rack.h"
#include "engine/patchxml/EffectElement.h"
#include "engine/patchxml/ScriptElement.h"
#include "engine/patchxml/XmlElementValues.h"
#include "engine/patchxml/XmlLineWriter.h"
#include "engine/patchxml/XmlNumbers.h"
#include "engine/patchxml/XmlObjectWriter.h"

#include <cstdio>
#include <cstring>

namespace
{
// The digits of the slot number in the bank's per-slot keys.
constexpr int32_t SLOT_DIGITS = 3;
// Used by both WriteSlotParameters and MatchAuxKey, which keeps the written and the recognised
// prefix the same.
constexpr const char* AUX_PREFIX = "auxSendLevel";

String EscapedText(const String& text)
{
    // Escapes a copy, so the name in the model stays as the user sees it.
    String escaped(text);
    escaped.XmlEscape();
    return escaped;
}

void SetBit(uint32_t& word, uint32_t bit, bool on) noexcept
{
    // Leaves the other bits alone, so solo and mute can share one word: clearing bit 4 in 5 gives
    // 1.
    word = on ? word | bit : word & ~bit;
}

// "auxSendLevel<k>_slot<sss>": the send k (0..3) and the slot.
bool MatchAuxKey(const char* name, int32_t& send, int32_t& slot) noexcept
{
    const size_t length = std::strlen(AUX_PREFIX);
    if (std::strncmp(name, AUX_PREFIX, length) != 0)
        return false;
    // The prefix matched, so this index is at most the terminator, which fails the digit test
    // below. One character is read, so the send number must stay a single digit.
    const char digit = name[length];
    if (digit < '0' || digit >= '0' + AUX_SEND_COUNT)
        return false;
    // The rest must be the slot part: "auxSendLevel2_slot013" gives send 2 and slot 13.
    if (!MatchIndexedXmlKey(name + length + 1, "_slot", "", SLOT_DIGITS, SLOT_COUNT, slot))
        return false;
    // Set only after the whole key has matched, so a rejected name leaves send unchanged.
    send = digit - '0';
    return true;
}

void WriteSlotParameters(const Rack& rack, FileStream& stream, int32_t level)
{
    // The longest key, such as "auxSendLevel0_slot000", has 21 characters and fits with its
    // terminator.
    char key[40];
    // Covers every slot, whether or not it holds a used container. Numbers are padded to
    // SLOT_DIGITS places, so slot 7 becomes "solo_slot007".
    for (int32_t s = 0; s < SLOT_COUNT; ++s)
    {
        std::snprintf(key, sizeof(key), "midiChannel_slot%03d", s);
        WriteXmlValueInt(stream, level, key, rack.slotMidiChannel[s]);
        std::snprintf(key, sizeof(key), "solo_slot%03d", s);
        WriteXmlValueFlag(stream, level, key, (rack.slotFlags[s] & SLOT_SOLO) != 0);
        std::snprintf(key, sizeof(key), "mute_slot%03d", s);
        WriteXmlValueFlag(stream, level, key, (rack.slotFlags[s] & SLOT_MUTE) != 0);
        for (int32_t k = 0; k < AUX_SEND_COUNT; ++k)
        {
            std::snprintf(key, sizeof(key), "%s%d_slot%03d", AUX_PREFIX, k, s);
            // The key names the send before the slot, but the array is indexed by slot first.
            WriteXmlValueFloat(stream, level, key, rack.auxSendLevels[s][k]);
        }
    }
}

void WriteMultiScripts(Rack& rack, FileStream& stream, int32_t level)
{
    WriteXmlLine(stream, level, "<Scripts>");
    // Scripts without source text are skipped, yet the others are passed their real slot number i,
    // not a running count.
    for (int32_t i = 0; i < SAVED_SCRIPT_SLOTS; ++i)
        if (!rack.multiScripts[i].sourceText.IsEmpty())
            WriteScript(rack.multiScripts[i], stream, i, level + 1);
    WriteXmlEndTag(stream, level, "Scripts");
}

void WriteSlots(Rack& rack, FileStream& stream, int32_t level, int32_t saveMode, const Path& base)
{
    // With no used slot an empty element is written, so the Slots element is present either way.
    if (!rack.HasUsedSlot())
    {
        WriteXmlLine(stream, level, "<Slots/>");
        return;
    }
    WriteXmlLine(stream, level, "<Slots>");
    // A slot may have no container or an unused one; both are left out.
    for (int32_t s = 0; s < SLOT_COUNT; ++s)
        if (Container* container = rack.GetContainer(s); container != nullptr && container->IsUsed())
            WriteContainerXml(*container, stream, level + 1, static_cast<SamplePathMode>(saveMode), base, -1);
    WriteXmlEndTag(stream, level, "Slots");
}
} // namespace

int32_t WriteOutputs(const Rack& rack, FileStream& stream, int32_t level, int32_t saveMode, const Path& base)
{
    WriteXmlLine(stream, level, "<Outputs>");
    WriteXmlLine(stream, level + 1, "<Parameters>");
    // The mapping is written for all channels, however many outputs are in use.
    for (int32_t i = 0; i < OUTPUT_CHANNEL_TOTAL; ++i)
        WriteXmlLine(stream, level + 2, "<V name=\"physOutMapping_%d\" value=\"%d\"/>", i, rack.physOutMapping[i]);
    WriteXmlEndTag(stream, level + 1, "Parameters");
    for (int32_t i = 0; i < OUTPUT_COUNT; ++i)
    {
        const Output* output = rack.GetOutput(i);
        // The first missing or unused output ends the list, so used outputs have to stand together
        // from index 0; none behind a gap is written.
        if (output == nullptr || !output->IsUsed())
            break;
        // The version's high byte goes before the dot and its low byte after it, both in
        // hexadecimal: 0x150 would print as 1.50. The temporary from EscapedText lives until the
        // call ends, so its CStr pointer stays valid for the formatting.
        WriteXmlLine(stream, level + 1, "<Output index=\"%d\" name=\"%s\" version=\"%x.%x\">", i,
                     EscapedText(output->name).CStr(), Output::VERSION >> 8, Output::VERSION & 0xFFu);
        WriteXmlLine(stream, level + 2, "<Parameters>");
        WriteXmlValueInt(stream, level + 3, "numChannels", output->channelCount);
        WriteXmlValueInt(stream, level + 3, "auxIdx", output->auxIdx);
        WriteXmlValueFloat(stream, level + 3, "volume", output->volume);
        WriteXmlEndTag(stream, level + 2, "Parameters");
        // WriteEffectChain takes an array of pointers, so the addresses of the output's own insert
        // records are gathered here; nothing is copied.
        const EffectSlotParams* records[OUTPUT_INSERT_SLOTS];
        for (int32_t j = 0; j < OUTPUT_INSERT_SLOTS; ++j)
            records[j] = &output->effects[j];
        WriteEffectChain(records, OUTPUT_INSERT_SLOTS, stream, level + 2, "FXChain", saveMode, base);
        WriteXmlEndTag(stream, level + 1, "Output");
    }
    WriteXmlEndTag(stream, level, "Outputs");
    return 1;
}

int32_t WriteBank(Rack& rack, FileStream& stream, int32_t level, int32_t saveMode, const Path& base)
{
    WriteXmlLine(stream, level, "<Z2_Bank name=\"%s\" version=\"%x.%x\">", EscapedText(rack.name).CStr(),
                 BANK_ELEMENT_VERSION >> 8, BANK_ELEMENT_VERSION & 0xFFu);
    const int32_t inner = level + 1;
    WriteXmlLine(stream, inner, "<Parameters>");
    WriteXmlValueFlag(stream, inner + 1, "loadPurged", rack.loadPurged);
    WriteSlotParameters(rack, stream, inner + 1);
    WriteXmlEndTag(stream, inner, "Parameters");
    WriteMultiScripts(rack, stream, inner);
    WriteOutputs(rack, stream, inner, saveMode, base);
    WriteSlots(rack, stream, inner, saveMode, base);
    WriteXmlEndTag(stream, level, "Z2_Bank");
    // Cleared once everything is written, so the rack counts as unchanged afterwards. This is one
    // reason the rack is not const.
    rack.changed = false;
    return 1;
}

int32_t ReadBankParameters(Rack& rack, const ParameterSource& list)
{
    // Each pair is tried against the keys that WriteSlotParameters and WriteBank produce.
    // "mute_slot012", for example, sets or clears only SLOT_MUTE in slotFlags[12] and leaves its
    // solo bit as it was.
    const int32_t applied = ApplyParameters(list, [&rack](const char* name, const char* value) {
        // Filled by the key matchers; the branches below use slot and send as indexes only after a
        // match.
        int32_t slot = 0;
        int32_t send = 0;
        if (std::strcmp(name, "loadPurged") == 0)
            rack.loadPurged = ReadXmlFlag(value);
        else if (MatchIndexedXmlKey(name, "midiChannel_slot", "", SLOT_DIGITS, SLOT_COUNT, slot))
            rack.slotMidiChannel[slot] = static_cast<int16_t>(ReadXmlInt(value));
        else if (MatchIndexedXmlKey(name, "solo_slot", "", SLOT_DIGITS, SLOT_COUNT, slot))
            SetBit(rack.slotFlags[slot], SLOT_SOLO, ReadXmlFlag(value));
        else if (MatchIndexedXmlKey(name, "mute_slot", "", SLOT_DIGITS, SLOT_COUNT, slot))
            SetBit(rack.slotFlags[slot], SLOT_MUTE, ReadXmlFlag(value));
        else if (MatchAuxKey(name, send, slot))
            rack.auxSendLevels[slot][send] = ReadXmlFloat(value);
        else
            return false;
        return true;
    });
    if (rack.name.IsEmpty())
        rack.name = String();
    return applied;
}

int32_t ReadOutputMapping(Rack& rack, const ParameterSource& list)
{
    return ApplyParameters(list, [&rack](const char* name, const char* value) {
        int32_t index = 0;
        // WriteOutputs prints this index without padding, as in "physOutMapping_7", so no fixed
        // digit count is given here, unlike the slot keys.
        if (!MatchIndexedXmlKey(name, "physOutMapping_", "", 0, OUTPUT_CHANNEL_TOTAL, index))
            return false;
        rack.physOutMapping[index] = ReadXmlInt(value);
        return true;
    });
}

int32_t ReadOutput(Output& output, const ParameterSource& list)
{
    // The name is written as an attribute of the Output element and the other three as V lines,
    // but all are handled here as name and value pairs. The version is passed separately, and the
    // insert effects are not read here.
    return ApplyXmlEntries(list, output.version, [&output](const char* name, const char* value) {
        if (std::strcmp(name, "name") == 0)
            output.name = String(value);
        else if (std::strcmp(name, "numChannels") == 0)
            output.channelCount = static_cast<int16_t>(ReadXmlInt(value));
        else if (std::strcmp(name, "auxIdx") == 0)
            output.auxIdx = static_cast<int16_t>(ReadXmlInt(value));
        else if (std::strcmp(name, "volume") == 0)
            output.volume = ReadXmlFloat(value);
        else
            return false;
        return true;
    });
}
