/*
 * Measures the XML patch path in stages: writing compressed text, parsing plain text, parsing
 * compressed text, and formatting a single float. One generated program serves the first three;
 * CompressedProgram writes it through the line writer into a memory stream, and ProgramText
 * inflates that again to get the plain text. TextScanner feeds the text from a string while a
 * plain XmlScanner reads from the stream, and both drive the same grammar into a receiver that
 * only counts. Throughput is given in uncompressed bytes throughout, so the stages can be compared
 * directly.
 */
#include "engine/patchfiles/PatchMemoryStream.h"
#include "engine/patchxml/PatchXmlGrammar.h"
#include "engine/patchxml/XmlLineWriter.h"
#include "engine/patchxml/XmlScanner.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
// A program with the given number of zones, each with a dozen values, as
// the line writer writes it.
void WriteProgram(FileStream& out, int zones)
{
    WriteXmlHeader(out);
    WriteXmlLine(out, 0, "<Z2_Program index=\"%d\" name=\"%s\" version=\"%x.%x\">", 0, "Grand Piano", 1, 0);
    WriteXmlLine(out, 1, "<Parameters/>");
    WriteXmlLine(out, 1, "<Scripts/>");
    WriteXmlLine(out, 1, "<Polyphony>");
    // Both version parts are printed in hexadecimal, so the arguments 0 and 0x60 come out as 0.60;
    // the zones' 1 and 0x10 below give 1.10.
    WriteXmlLine(out, 2, "<VoiceGroup index=\"%d\" version=\"%x.%x\">", 0, 0, 0x60);
    WriteXmlLine(out, 3, "<V name=\"%s\" value=\"%d\"/>", "maxVoices", 64);
    WriteXmlLine(out, 2, "</VoiceGroup>");
    WriteXmlLine(out, 1, "</Polyphony>");
    WriteXmlLine(out, 1, "<ProgramInsertFX/>");
    WriteXmlLine(out, 1, "<ProgramSendFX/>");
    WriteXmlLine(out, 1, "<Groups/>");
    WriteXmlLine(out, 1, "<Zones>");
    for (int z = 0; z < zones; ++z)
    {
        WriteXmlLine(out, 2, "<Z2_Zone index=\"%d\" groupIdx=\"%d\" version=\"%x.%x\">", z, 0, 1, 0x10);
        WriteXmlLine(out, 3, "<Parameters>");
        // The values are computed as floats and then widened to double for the format. They change
        // with both zone and parameter, so the compressor does not see identical zones; zone 2,
        // parameter 1 is about 1.84.
        for (int k = 0; k < 12; ++k)
            WriteXmlLine(out, 4, "<V name=\"param%d\" value=\"%.23g\"/>", k, static_cast<double>(z * 0.37f + k * 1.1f));
        WriteXmlLine(out, 3, "</Parameters>");
        WriteXmlLine(out, 3, "<Loops/>");
        WriteXmlLine(out, 3, "<Sample>");
        WriteXmlLine(out, 4, "<V name=\"%s\" value=\"%s\"/>", "file_ex2", "@b0300000002001000000000Piano&#233; C4.wav");
        WriteXmlLine(out, 3, "</Sample>");
        WriteXmlLine(out, 3, "<Slices/>");
        WriteXmlLine(out, 2, "</Z2_Zone>");
    }
    WriteXmlLine(out, 1, "</Zones>");
    WriteXmlLine(out, 0, "</Z2_Program>");
}

// Returns a copy of the bytes, because the stream that holds them is destroyed on return.
std::string CompressedProgram(int zones)
{
    PatchMemoryStream out;
    out.Open(nullptr, 0, true);
    WriteProgram(out, zones);
    out.Close();
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
}

// Gets the text by writing and inflating it, so it is exactly what BM_ParseCompressed has to
// parse. The compressed body must stay in scope while the stream reads from it.
std::string ProgramText(int zones)
{
    PatchMemoryStream in;
    const std::string body = CompressedProgram(zones);
    in.Open(body.data(), static_cast<uint32_t>(body.size()), false);
    std::string text;
    char piece[65536];
    // Reads pieces of up to 64 KB until a read gives 0. Only the bytes actually got are appended,
    // as the last piece is usually shorter than the buffer.
    for (uint32_t got; (got = in.Read(piece, sizeof(piece))) > 0;)
        text.append(piece, got);
    return text;
}

// Replaces the scanner's input with a string, which takes decompression out of the measurement. It
// refers to the text without copying it, so the string must outlive the scanner.
class TextScanner : public XmlScanner
{
public:
    explicit TextScanner(const std::string& text) : text(text) {}
    uint32_t ReadInput(uint8_t* bytes, uint32_t maxCount) override
    {
        // Never copies past the end of the string; once everything has been handed out the count
        // is 0, which tells the scanner that the input is over.
        size_t count = std::min<size_t>(text.size() - position, maxCount);
        std::memcpy(bytes, text.data() + position, count);
        position += count;
        return static_cast<uint32_t>(count);
    }

private:
    const std::string& text;
    size_t position = 0;
};

// Does next to nothing in each callback, so the parse benchmarks show the cost of scanner and
// grammar and not that of building a program.
class Counter : public PatchXmlReceiver
{
public:
    void ReportParseError(const char*) override { ++errors; }
    void BeginSection(int32_t) override {}
    void EndSection() override {}
    void HandleElement(int32_t, XmlValueListPtr, XmlValueListPtr, XmlValueListPtr) override { ++elements; }
    void BeginBank(const char*, const char*) override {}
    void EndBank() override {}
    void BeginContainer(const char*, const char*, const char*, const char*) override {}
    void EndContainer() override {}
    void BeginProgram(const char*, const char*, const char*) override {}
    void EndProgram() override {}
    void BeginGroup(const char*, const char*, const char*) override {}
    void EndGroup() override {}
    void BeginZone(const char*, const char*, const char*) override {}
    void EndZone() override {}
    void BeginPreset(const char*) override {}
    void SetOutputIndex(int32_t) override {}
    int errors = 0;
    int elements = 0;
};

// Writing: the line writer into a compressed memory stream.
void BM_WriteCompressed(benchmark::State& state)
{
    const int zones = static_cast<int>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state)
    {
        PatchMemoryStream out;
        out.Open(nullptr, 0, true);
        WriteProgram(out, zones);
        out.Close();
        // Summed over all iterations and divided by their number at the end, which gives the
        // compressed size of one program.
        bytes += out.GetSize();
        benchmark::DoNotOptimize(out.GetData());
    }
    // The text length is worked out after the loop, so the extra writing and inflating it takes is
    // not timed.
    state.SetBytesProcessed(static_cast<int64_t>(ProgramText(zones).size()) * state.iterations());
    state.counters["compressed"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

// Reading text: scanner and grammar.
void BM_ParseText(benchmark::State& state)
{
    const std::string text = ProgramText(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        // A scanner only reads forward, so each pass starts with a new one; the error count
        // likewise belongs to one pass.
        TextScanner scanner(text);
        Counter counter;
        benchmark::DoNotOptimize(ParsePatchXml(scanner, counter));
        if (counter.errors != 0)
            state.SkipWithError("parse error");
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}

// Reading a patch in memory: decompressing, scanning and parsing.
void BM_ParseCompressed(benchmark::State& state)
{
    const int zones = static_cast<int>(state.range(0));
    const std::string body = CompressedProgram(zones);
    const size_t textSize = ProgramText(zones).size();
    for (auto _ : state)
    {
        // The stream is used up by a pass and opened afresh for the next. It is declared before
        // the scanner that reads from it, so it is destroyed after it.
        PatchMemoryStream in;
        in.Open(body.data(), static_cast<uint32_t>(body.size()), false);
        XmlScanner scanner;
        scanner.SwitchStreams(&in, nullptr);
        Counter counter;
        benchmark::DoNotOptimize(ParsePatchXml(scanner, counter));
    }
    state.SetBytesProcessed(static_cast<int64_t>(textSize) * state.iterations());
}

// The dialect's float form.
void BM_FormatFloat(benchmark::State& state)
{
    // The string is kept across iterations and only cleared, so its memory can be reused and
    // allocation has little part in the result.
    std::string out;
    float value = 0.1f;
    for (auto _ : state)
    {
        out.clear();
        AppendXmlFormat(out, "<V name=\"%s\" value=\"%.23g\"/>", "attack", static_cast<double>(value));
        // Moves to a new number each time, so the formatter does not print the same digits over
        // and over: 0.1, 0.47, 0.84 and so on.
        value += 0.37f;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_WriteCompressed)->Arg(128)->Arg(2048);
BENCHMARK(BM_ParseText)->Arg(128)->Arg(2048);
BENCHMARK(BM_ParseCompressed)->Arg(128)->Arg(2048);
BENCHMARK(BM_FormatFloat);

