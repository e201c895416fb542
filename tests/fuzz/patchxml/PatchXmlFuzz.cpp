// Patch bodies come from files and host projects, so any text may reach the
// scanner and the grammar. Parses any bytes, handed out in pieces whose size
// the first byte picks, and checks what the loader relies on: a result of 0,
// 1 or 2, at most one report, lists with texts in them, every section closed
// on an accepted document, and a scanner that ends with 0 afterwards.
#include "engine/patchxml/PatchXmlGrammar.h"
#include "engine/patchxml/XmlScanner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// Unlike assert, this still ends the process in a build with NDEBUG, so the fuzzer sees the broken
// rule as a crash.
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

class BytesScanner : public XmlScanner
{
public:
    BytesScanner(const uint8_t* data, size_t size, uint32_t piece) : data(data), size(size), piece(piece) {}
    uint32_t ReadInput(uint8_t* bytes, uint32_t maxCount) override
    {
        // Once position reaches size the count is 0, which is how the scanner learns that the
        // input has ended. The braces turn all three limits into size_t before they are compared.
        size_t count = std::min<size_t>({size - position, maxCount, piece});
        std::memcpy(bytes, data + position, count);
        position += count;
        return static_cast<uint32_t>(count);
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    uint32_t piece;
};

// A null list means the element had none, which is accepted. A list that is present must hold at
// least one pair.
void CheckList(const XmlValueList* list)
{
    if (list == nullptr)
        return;
    Require(!list->pairs.empty());
    // The strlen walks each name to its terminator, so a memory checker gets to see a name that is
    // not terminated.
    for (const XmlValuePair& pair : list->pairs)
        Require(pair.name != nullptr && pair.value != nullptr && std::strlen(pair.name) < (1u << 30));
}

class Checker : public PatchXmlReceiver
{
public:
    void ReportParseError(const char* message) override
    {
        Require(message != nullptr);
        ++reports;
    }
    void BeginSection(int32_t kind) override
    {
        Require(kind >= 1 && kind <= 21);
        // The sections are only counted, so EndSection can check that it never closes more than
        // were begun.
        ++open;
    }
    void EndSection() override
    {
        Require(open > 0);
        --open;
    }
    void HandleElement(int32_t kind, XmlValueListPtr first, XmlValueListPtr second, XmlValueListPtr third) override
    {
        // Only the first list is required. The other two may be null, which CheckList lets pass.
        Require(kind >= 1 && kind <= 16 && first != nullptr);
        CheckList(first.get());
        CheckList(second.get());
        CheckList(third.get());
    }
    void BeginBank(const char* name, const char* version) override { Texts(name, version); }
    void EndBank() override {}
    void BeginContainer(const char* index, const char* name, const char* type, const char* version) override
    {
        Texts(index, name, type, version);
    }
    void EndContainer() override {}
    void BeginProgram(const char* index, const char* name, const char* version) override { Texts(index, name, version); }
    void EndProgram() override {}
    void BeginGroup(const char* index, const char* name, const char* version) override { Texts(index, name, version); }
    void EndGroup() override {}
    void BeginZone(const char* index, const char* groupIdx, const char* version) override
    {
        Texts(index, groupIdx, version);
    }
    void EndZone() override {}
    void BeginPreset(const char* version) override { Texts(version); }
    void SetOutputIndex(int32_t) override {}

    int reports = 0;
    int open = 0;

private:
    // The fold runs Require on each text of the pack, so one helper serves callbacks with one to
    // four texts.
    template <typename... T>
    void Texts(T... texts)
    {
        (Require(texts != nullptr), ...);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The remainder is taken before the product: a first byte of 0 gives pieces of 1 byte, 1 gives
    // 98 and 63 gives 6112, and 64 starts again at 1. Small pieces split tokens across reads, and
    // the added 1 keeps a piece from being 0, which would look like the end of input.
    const uint32_t piece = 1 + data[0] % 64 * 97;
    BytesScanner scanner(data + 1, size - 1, piece);
    Checker checker;
    int32_t result = ParsePatchXml(scanner, checker);
    Require(result >= XML_PARSE_ACCEPTED && result <= XML_PARSE_STACK_OVERFLOW);
    Require(checker.reports == (result == XML_PARSE_ACCEPTED ? 0 : 1));
    // A refused document may stop inside a section, so the balance is checked only after
    // acceptance.
    if (result == XML_PARSE_ACCEPTED)
        Require(checker.open == 0);
    const char* value = nullptr;
    // A refused parse can leave input unread. Draining it shows that the scanner still reaches its
    // end from there, and the call after the loop shows that it stays there.
    while (scanner.NextToken(value) != XML_END)
    {
    }
    Require(scanner.NextToken(value) == XML_END);
    return 0;
}
