/*
 * Connects in-memory text to the scanner and the grammar and turns what comes out into plain
 * strings and numbers that tests can compare. TextScanner owns the input and supplies it either by
 * repeated reads or as one writable buffer, while collecting the echoed bytes. Tokens drains such
 * a scanner directly, whereas Parse runs the grammar over one with a Recorder as receiver. Texts
 * are copied as they arrive, so results stay usable after the scanner is gone.
 */
#pragma once

// Helpers for the patch XML tests: a scanner over a text handed out in
// pieces of a chosen size, and a receiver that records the grammar's calls
// as a trace of lines.

#include "engine/patchxml/PatchXmlGrammar.h"
#include "engine/patchxml/XmlScanner.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace xmltest
{

class TextScanner : public XmlScanner
{
public:
    // A piece size that hands the input over whole, to be scanned in place.
    static constexpr uint32_t WHOLE = 0;

    explicit TextScanner(std::string input, uint32_t piece = READ_SIZE) : text(std::move(input)), piece(piece) {}

    // A null answer with a count of 0 leaves the input to ReadInput. Otherwise the scanner gets
    // this object's own buffer and may write into it, which is why the text is held as a private
    // copy.
    uint8_t* TakeWholeInput(size_t& count) override
    {
        count = 0;
        if (piece != WHOLE)
            return nullptr;
        count = text.size();
        // Marks the text as handed out: with nothing left and a piece of 0, a later ReadInput
        // gives 0 bytes, the end of input.
        position = text.size();
        return reinterpret_cast<uint8_t*>(text.data());
    }

    uint32_t ReadInput(uint8_t* bytes, uint32_t maxCount) override
    {
        // The smallest of what is left, the room offered and the piece size. Ten bytes in pieces
        // of 3 arrive as 3, 3, 3, 1 and then 0.
        size_t count = std::min<size_t>({text.size() - position, maxCount, piece});
        std::memcpy(bytes, text.data() + position, count);
        position += count;
        return static_cast<uint32_t>(count);
    }

    void WriteOutput(const uint8_t* bytes, uint32_t count) override
    {
        // Appends by count, so zero bytes in the echo are kept.
        echoed.append(reinterpret_cast<const char*>(bytes), count);
    }

    std::string echoed;

private:
    std::string text;
    // Never exceeds the text's size, because each read is capped by what remains; the unsigned
    // subtraction in ReadInput depends on that.
    size_t position = 0;
    uint32_t piece;
};

// One token as a line: its code, and for values the decoded text.
struct Token
{
    int32_t code;
    std::string text;
    // Lets whole token lists be compared at once. The text counts for every code, so tokens other
    // than values need an empty one on both sides.
    bool operator==(const Token& other) const { return code == other.code && text == other.text; }
};

inline std::vector<Token> Tokens(XmlScanner& scanner)
{
    std::vector<Token> out;
    for (;;)
    {
        const char* value = nullptr;
        int32_t code = scanner.NextToken(value);
        // The end token stops the loop and is not listed, so an input that ends inside a value
        // simply gives a shorter list.
        if (code == XML_END)
            return out;
        out.push_back({code, code == XML_VALUE ? std::string(value) : std::string()});
    }
}

inline std::string Text(const char* text)
{
    // Keeps a missing attribute distinguishable from an empty one in the trace, and avoids
    // building a string from null.
    return text != nullptr ? text : "(null)";
}

inline std::string Describe(const XmlValueList* list)
{
    // A missing list reads "none", while an empty one with tag 3 reads "[3:]". With the pairs a=1
    // and b without a value it reads "[3: a=1 b=(null)]".
    if (list == nullptr)
        return "none";
    std::string out = "[";
    out.append(std::to_string(list->tag)).append(":");
    for (const XmlValuePair& pair : list->pairs)
        out.append(" ").append(Text(pair.name)).append("=").append(Text(pair.value));
    out.push_back(']');
    return out;
}

// Records every call of the grammar that concerns the loader; the list
// operations are the receiver's own.
class Recorder : public PatchXmlReceiver
{
public:
    void ReportParseError(const char* message) override { trace.push_back("error " + Text(message)); }
    void BeginSection(int32_t kind) override { trace.push_back("BeginSection " + std::to_string(kind)); }
    void EndSection() override { trace.push_back("EndSection"); }
    void HandleElement(int32_t kind, XmlValueListPtr first, XmlValueListPtr second, XmlValueListPtr third) override
    {
        // The lists are written out as text during the call, so the trace keeps no pointer into
        // them.
        trace.push_back("HandleElement " + std::to_string(kind) + " " + Describe(first.get()) + " " +
                        Describe(second.get()) + " " + Describe(third.get()));
    }
    void BeginBank(const char* name, const char* version) override
    {
        trace.push_back("BeginBank " + Text(name) + " " + Text(version));
    }
    void EndBank() override { trace.push_back("EndBank"); }
    void BeginContainer(const char* index, const char* name, const char* type, const char* version) override
    {
        trace.push_back("BeginContainer " + Text(index) + " " + Text(name) + " " + Text(type) + " " + Text(version));
    }
    void EndContainer() override { trace.push_back("EndContainer"); }
    void BeginProgram(const char* index, const char* name, const char* version) override
    {
        trace.push_back("BeginProgram " + Text(index) + " " + Text(name) + " " + Text(version));
    }
    void EndProgram() override { trace.push_back("EndProgram"); }
    void BeginGroup(const char* index, const char* name, const char* version) override
    {
        trace.push_back("BeginGroup " + Text(index) + " " + Text(name) + " " + Text(version));
    }
    void EndGroup() override { trace.push_back("EndGroup"); }
    void BeginZone(const char* index, const char* groupIdx, const char* version) override
    {
        trace.push_back("BeginZone " + Text(index) + " " + Text(groupIdx) + " " + Text(version));
    }
    void EndZone() override { trace.push_back("EndZone"); }
    void BeginPreset(const char* version) override { trace.push_back("BeginPreset " + Text(version)); }
    void SetOutputIndex(int32_t index) override { trace.push_back("SetOutputIndex " + std::to_string(index)); }

    // One line per recorded call, in call order, so a test can check nesting as well as arguments.
    std::vector<std::string> trace;
};

struct ParseResult
{
    int32_t result;
    std::vector<std::string> trace;
    // The scanner's line number once the parse has returned, so after an error it tells how far
    // the scan had got.
    int32_t line;
};

inline ParseResult Parse(const std::string& document, int32_t maxDepth = XML_PARSE_MAX_DEPTH)
{
    // Uses the default piece size, so documents reach the grammar through ReadInput and not in
    // place.
    TextScanner scanner(document);
    Recorder recorder;
    int32_t result = ParsePatchXml(scanner, recorder, maxDepth);
    return {result, recorder.trace, scanner.GetLineNumber()};
}

} // namespace xmltest
