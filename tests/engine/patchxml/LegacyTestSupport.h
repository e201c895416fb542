#pragma once

// Helpers for the tests of the older text format: a scanner over a text
// handed out in pieces, and a recording loader that stands in for the
// legacy loader. The recorder keeps the pending texts as the loader does and
// pops, for each operation, exactly what the loader's operation pops, so a
// finished file must leave none behind; each call becomes one trace line
// with the texts it popped.

#include "engine/patchxml/LegacyPatchGrammar.h"
#include "engine/patchxml/LegacyPatchScanner.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace legacytest
{

class TextScanner : public LegacyPatchScanner
{
public:
    explicit TextScanner(std::string input, uint32_t piece = READ_SIZE) : text(std::move(input)), piece(piece) {}

    int32_t LexerInput(char* buffer, int32_t maxCount) override
    {
        largestRequest = std::max(largestRequest, maxCount);
        size_t count = std::min<size_t>({text.size() - position, static_cast<size_t>(maxCount), piece});
        std::memcpy(buffer, text.data() + position, count);
        position += count;
        return static_cast<int32_t>(count);
    }
    void WriteOutput(const uint8_t* bytes, uint32_t count) override
    {
        echoed.append(reinterpret_cast<const char*>(bytes), count);
    }
    void ReportScannerError(const char* message) override { fatal.push_back(message); }
    void OnNewLine() override { newLineCalls.push_back(GetLineNumber()); }

    std::string echoed;
    std::vector<std::string> fatal;
    std::vector<int32_t> newLineCalls; // the line number at each call
    int32_t largestRequest = 0;

private:
    std::string text;
    size_t position = 0;
    size_t piece;
};

inline std::string Describe(const LegacyValueList* list)
{
    if (list == nullptr)
        return "none";
    std::string out = "{";
    for (const LegacyValueList* node = list; node != nullptr && node->Pair() != nullptr; node = node->Next())
    {
        if (out.size() > 1)
            out += ' ';
        out.append(node->Pair()->name.CStr()).append("=").append(node->Pair()->value.CStr());
    }
    return out + "}";
}

class Recorder : public TextScanner, public LegacyPatchReceiver
{
public:
    using TextScanner::TextScanner;

    int32_t NextToken(const char*& value) override { return Scan(value); }
    bool ReportParseError(const char* message) override
    {
        trace.push_back(std::string("Error ") + message + " at line " + std::to_string(GetLineNumber()));
        return recover;
    }
    void PushText(const char* text) override { pending.emplace_back(text); }
    std::unique_ptr<LegacyValuePair> TakeValuePair() override
    {
        auto pair = std::make_unique<LegacyValuePair>();
        std::vector<std::string> texts = Pop(2);
        pair->name = String(texts[0].c_str());
        pair->value = String(texts[1].c_str());
        return pair;
    }
    void HandleValueList(int32_t context, int32_t section, std::unique_ptr<LegacyValueList> list) override
    {
        trace.push_back("List " + std::to_string(context) + "," + std::to_string(section) + " " +
                        Popped(PopsOf(context, section)) + " " + Describe(list.get()));
    }
    void BeginBank() override { trace.push_back("BeginBank " + Popped(2)); }
    void EndBank() override { trace.push_back("EndBank"); }
    void BeginProgram() override { trace.push_back("BeginProgram " + Popped(3)); }
    void EndProgram() override { trace.push_back("EndProgram"); }
    void BeginGroup() override { trace.push_back("BeginGroup " + Popped(3)); }
    void EndGroup() override { trace.push_back("EndGroup"); }
    void BeginZone() override { trace.push_back("BeginZone " + Popped(3)); }
    void EndZone() override { trace.push_back("EndZone"); }
    void BeginPreset() override { trace.push_back("BeginPreset " + Popped(1)); }
    void BeginKit(int32_t volumePresent) override
    {
        trace.push_back("BeginKit(" + std::to_string(volumePresent) + ") " + Popped(volumePresent != 0 ? 3 : 2));
    }
    void EndKit() override { trace.push_back("EndKit"); }
    void BeginSampleSlot(std::unique_ptr<LegacyValueList> slotList) override
    {
        trace.push_back("BeginSampleSlot " + Popped(1) + " " + Describe(slotList.get()));
    }
    void EndSampleSlot() override { trace.push_back("EndSampleSlot"); }
    void AddSlotSample() override { trace.push_back("AddSlotSample " + Popped(4)); }

    // The texts an element of this context and section pushed: what the
    // loader's list operation takes off again.
    static size_t PopsOf(int32_t context, int32_t section)
    {
        switch (section)
        {
        case LEGACY_SECTION_PARAMETERS:
            return context == LEGACY_CONTEXT_AUTOMATION ? 1 : 0;
        case LEGACY_SECTION_SAMPLE:
            return 0;
        case LEGACY_SECTION_LOOP:
        case LEGACY_SECTION_START_CRITERIA:
        case LEGACY_SECTION_FX_FILTER:
        case LEGACY_SECTION_EXT_MOD:
        case LEGACY_SECTION_STAT_MOD:
        case LEGACY_SECTION_VOICE_GROUP:
            return 2;
        case LEGACY_SECTION_INT_MOD:
            return 5;
        default:
            return 1;
        }
    }

    std::vector<std::string> trace;
    std::vector<std::string> pending;
    bool recover = true;

private:
    std::vector<std::string> Pop(size_t count)
    {
        std::vector<std::string> texts(count);
        for (size_t i = count; i-- > 0 && !pending.empty();)
        {
            texts[i] = pending.back();
            pending.pop_back();
        }
        return texts;
    }
    // The popped texts in the order they were pushed: [a|b|c].
    std::string Popped(size_t count)
    {
        std::vector<std::string> texts = Pop(count);
        std::string out = "[";
        for (size_t i = 0; i < texts.size(); ++i)
            out += (i > 0 ? "|" : "") + texts[i];
        return out + "]";
    }
};

} // namespace legacytest
