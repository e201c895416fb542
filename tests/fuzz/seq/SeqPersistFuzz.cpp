// Stored sequencer objects come from files. Reads any bytes as data-stream
// records (first byte even) or as an XML document of "OBJ" elements (odd),
// and checks that whatever reads writes again and reads back, and that every
// event node goes back to the pool when the graph shuts down.
#include "gp/src/Common/GP_MemoryDataStream.h"
#include "seq/src/SeqEventPool.h"
#include "seq/src/SeqGraph.h"
#include "seq/src/SeqXml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr int MAX_OBJECTS = 16;

// Reads up to MAX_OBJECTS records into one graph, then sends each object through a write and a
// read of its own. The first record that gives no object ends the reading, and those before it are
// still checked.
void FromStream(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    GP_MemoryDataStream stream;
    stream.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size()));
    SeqGraph graph;
    graph.Init();
    std::vector<SeqObject*> read;
    for (int i = 0; i < MAX_OBJECTS; ++i)
    {
        SeqObject* object = graph.ReadObjectStream(stream);
        if (object == nullptr)
            break;
        read.push_back(object);
    }
    for (SeqObject* object : read)
    {
        GP_MemoryDataStream out;
        Require(out.OpenOwned(GP_Stream::READ_WRITE, 0, 4096));
        Require(object->WriteStream(out));
        // The position after the write is the record's length. The second stream gets exactly that
        // many bytes, so a reader that wants more fails, and the Tell check below catches one that
        // takes fewer.
        const int32_t length = out.GetMemoryStream().Tell();
        GP_MemoryDataStream back;
        back.OpenBuffer(GP_Stream::READ, const_cast<unsigned char*>(out.GetMemoryStream().GetBuffer()),
                        static_cast<uint32_t>(length));
        // A separate graph reads the copy, so it can't lean on anything the first graph holds. It
        // ends with each pass, and nodes it kept would show in the final live count.
        SeqGraph other;
        Require(other.ReadObjectStream(back) != nullptr);
        Require(back.GetMemoryStream().Tell() == length);
    }
    // The pointers in read came from this graph, so it shuts down only after the last of them is
    // used.
    graph.Shutdown();
}

void FromXml(const uint8_t* data, size_t size)
{
    SeqXmlDocument document;
    if (!document.Parse(data, size))
        return;
    SeqGraph graph;
    graph.Init();
    SeqXmlDocument written;
    Require(written.Create("SEQ"));
    SeqXmlCursor cursor = document.Root();
    int count = 0;
    if (cursor.FirstChildElement())
    {
        do
        {
            SeqObject* object = graph.ReadObjectXml(cursor);
            // In a do-while, continue goes to the condition, so a refused element still counts
            // towards MAX_OBJECTS and the cursor moves on to the next sibling.
            if (object == nullptr)
                continue;
            // Taking the cursor from the root again makes each OBJ independent of where the
            // previous WriteXml left off.
            SeqXmlCursor out = written.Root();
            Require(out.AddChild("OBJ", nullptr, true));
            object->WriteXml(out);
            Require(!out.Failed());
        } while (++count < MAX_OBJECTS && cursor.NextSiblingElement());
    }
    std::string text;
    // If no object was read, this is the bare SEQ root, which must print and parse as well.
    Require(written.Print(text));
    SeqXmlDocument again;
    Require(again.Parse(text.data(), text.size()));
    graph.Shutdown();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call and kept for all later inputs, ahead of any document.
    static SeqXmlScope xml;
    if (size < 1 || size > (64 << 10))
        return 0;
    // The count is compared with its value at entry. The graphs are local to the two helpers, so
    // they are gone when it is taken again.
    const int64_t before = SeqEventPoolLiveNodes();
    if ((data[0] & 1) == 0)
        FromStream(data + 1, size - 1);
    else
        FromXml(data + 1, size - 1);
    Require(SeqEventPoolLiveNodes() == before);
    return 0;
}
