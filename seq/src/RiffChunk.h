#pragma once

// The RIFF chunks the WAV writer assembles its file from. A chunk id is a
// four-character code with the first character in the most significant byte
// ("RIFF" is 0x52494646) and is written as its characters in reading order;
// sizes count the chunk's data bytes, the 8-byte chunk header excluded.
// Every write goes through a GP_DataStream in little-endian order and reports
// whether the stream took it.

#include <cstdint>
#include <memory>
#include <vector>

class GP_DataStream;

constexpr uint32_t RiffId(char a, char b, char c, char d)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

// Writes a four-character code in reading order; true when the stream took it.
bool WriteRiffId(GP_DataStream& stream, uint32_t id);

class RiffChunk
{
public:
    explicit RiffChunk(uint32_t id, uint32_t size = 0) : id(id), size(size) {}
    virtual ~RiffChunk() = default;
    RiffChunk(const RiffChunk&) = delete;
    RiffChunk& operator=(const RiffChunk&) = delete;

    // What follows the id in the file: the size (and whatever a chunk adds).
    virtual bool WriteHeader(GP_DataStream& stream);
    // Writes count bytes of chunk data at a byte offset within the chunk;
    // nothing at this level.
    virtual bool WriteData(const void* bytes, uint32_t offset, uint32_t count);

    uint32_t GetId() const { return id; }
    virtual uint32_t GetSize() const { return size; }
    virtual void SetSize(uint32_t bytes) { size = bytes; }

protected:
    uint32_t id;
    uint32_t size;
};

// The "RIFF" container: id, form type and an ordered list of sub-chunks,
// which it owns.
class RiffFormChunk
{
public:
    void SetId(uint32_t newId) { id = newId; }
    void SetFormType(uint32_t type) { formType = type; }
    // Inserts at a list position (clamped to the list), shifting later ones up.
    void InsertChunk(size_t index, std::unique_ptr<RiffChunk> chunk);
    size_t ChunkCount() const { return chunks.size(); }
    // 4 + the sum of 8 + size over the sub-chunks.
    uint64_t ContentSize() const;
    // Id, size, form type, then each sub-chunk's id and header. False when
    // the size does not fit 32 bits or the stream did not take a write.
    bool Write(GP_DataStream& stream) const;

private:
    uint32_t id = 0;
    uint32_t formType = 0;
    std::vector<std::unique_ptr<RiffChunk>> chunks;
};

// The "fmt " chunk: the 16-byte format record is its data.
class RiffFormatChunk : public RiffChunk
{
public:
    static constexpr uint16_t TAG_PCM = 1;
    static constexpr uint16_t TAG_IEEE_FLOAT = 3;

    RiffFormatChunk() : RiffChunk(RiffId('f', 'm', 't', ' '), 16) {}
    // Size, then the record with the byte rate recomputed as sample rate ×
    // block align.
    bool WriteHeader(GP_DataStream& stream) override;

    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

// The "data" chunk, bound to the stream its data goes to.
class RiffDataChunk : public RiffChunk
{
public:
    RiffDataChunk() : RiffChunk(RiffId('d', 'a', 't', 'a'), 0) {}

    // Stores the stream and takes its position as the data start. False
    // when the position is unknown.
    bool Bind(GP_DataStream* stream);
    int64_t DataStart() const { return dataStart; }
    // Seeks to data start + offset and writes; the size grows to cover the
    // furthest byte written. False when the target lies beyond the stream's
    // reach or the stream did not take the seek or every byte.
    bool WriteData(const void* bytes, uint32_t offset, uint32_t count) override;
    // Size, then the stream goes back to the data start.
    bool WriteHeader(GP_DataStream& stream) override;

private:
    GP_DataStream* bound = nullptr;
    int64_t dataStart = 0;
};
