#pragma once

// A compressed patch stream over a MemoryBlock: the plug-in state and every
// patch kept in memory. Behaves as PatchFileStream (PatchFileStream.h) with
// the block as its medium.
//
// Reading: Open copies the caller's bytes into the block. Writing: the block
// starts at 8192 bytes and doubles whenever an append needs room; writes
// only ever append at the end. After Close the block keeps its contents, so
// a writer collects the bytes with GetData and GetSize; Open starts over with
// a fresh block.
//
// When storage cannot be had, Open answers FILE_REFUSED, and an append that
// cannot grow the block writes nothing and answers 0 (the compressed Write
// then answers 0 and HasWriteFailed is set). Nothing is ever written outside
// the block. One thread at a time; never on the audio thread.

#include "engine/base/MemoryBlock.h"
#include "engine/patchfiles/PatchFileStream.h"

#include <cstdint>

class PatchMemoryStream : public PatchFileStream
{
public:
    // Size of the block a writing stream starts with.
    static constexpr uint32_t INITIAL_WRITE_BYTES = 8192;

    PatchMemoryStream();
    ~PatchMemoryStream() override;

    // A memory stream cannot open a path: FILE_NOT_SUPPORTED.
    uint32_t Open(const Path& path, bool write, bool create, bool streaming, uint32_t typeCode) override;
    // Reading: a copy of size bytes of data. Writing: an empty body in a
    // fresh block (data and size unused). FILE_OK, or FILE_REFUSED when the
    // codec or the block cannot be had (also for null data with a size).
    uint32_t Open(const void* data, uint32_t size, bool write);

    bool IsOpen() const override { return open; }
    // All ones when closed.
    uint32_t Tell() override;
    // Clamps to the contents: below the start or beyond the end the position
    // stops there and the answer is FILE_SEEK_OR_FOLDER_FAILED. A closed
    // stream answers FILE_OK and does nothing.
    uint32_t Seek(int32_t offset, bool relative) override;
    // The number of valid bytes; stays valid after Close.
    uint32_t GetSize() override { return contentSize; }
    // Finishes a written body into the block; the block keeps its contents.
    void Close() override;
    bool IsEnd() override;

    // The block's storage (null before the first Open); valid after Close.
    const uint8_t* GetData() const { return block.GetData(); }
    // The block's size in bytes (at least GetSize).
    uint32_t GetCapacity() const { return block.GetSize(); }

protected:
    uint32_t ReadMedium(void* buffer, uint32_t count) override;
    // Appends at the end of a stream opened for writing; 0 otherwise, and
    // when the block cannot grow.
    uint32_t WriteMedium(const void* buffer, uint32_t count) override;

private:
    MemoryBlock block;
    uint32_t position = 0;
    uint32_t contentSize = 0;
    bool open = false;
    bool writeMode = false;
};
