#pragma once

// Compressed patch streams.
//
// Design note. Patch bodies (the patch XML text and the older text format)
// are stored as one standard zlib stream: RFC 1950 wrapper, deflate data at
// zlib's default level with a 15-bit window and memory level 8, Adler-32
// trailer, exactly as zlib produces it. PatchFileStream gives the engine a
// plain Stream over such a body in a file: Read inflates, Write deflates
// (FileStream::WriteString and the XML line writer go through Write), while
// ReadRaw and WriteRaw move uncompressed bytes, which is how the headers in
// front of a body (the 170-byte patch preamble, the 8-byte header of the
// output configuration) are read and written. PatchMemoryStream does the same
// over a MemoryBlock (PatchMemoryStream.h).
//
// A writer: Open for writing, WriteRaw the header, Write the body, Close.
// The first accepted Write starts the body; WriteRaw or Close finishes it, so
// raw bytes go before the first compressed byte or after the finished body,
// and a Write after the finished body stores nothing and answers 0. A
// stream that received no Write holds no zlib data at all. A reader: Open,
// ReadRaw the header, Read the body until a read answers less than asked,
// Close. A corrupt body reads as a shorter text; there is no message.
//
// Every stream has its own codec state and its own 32768-byte staging
// buffers, so streams on different threads (a state save during a load on
// the worker) never share anything. A single stream belongs to one thread at
// a time. Never on the audio thread.

#include "engine/content/FileStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class PatchFileStream : public FileStream
{
public:
    // Size of each staging buffer: compressed data moves in pieces of this.
    static constexpr uint32_t STAGING_BYTES = 32768;

    PatchFileStream();
    // Close, which finishes a written body.
    ~PatchFileStream() override;

    // FILE_ALREADY_OPEN on an open stream, FILE_NOT_SUPPORTED when streaming
    // is asked for (the file is not touched), FILE_REFUSED when the codec
    // cannot start; otherwise what FileStream::Open answers (opened without
    // streaming).
    uint32_t Open(const Path& path, bool write, bool create, bool streaming, uint32_t typeCode) override;
    // Finishes a written body, then closes the medium.
    void Close() override;
    // Inflates up to count bytes of the body; answers the bytes delivered, 0
    // at the end of the body, on a corrupt body and on a closed stream.
    uint32_t Read(void* buffer, uint32_t count) override;
    // Deflates count bytes into the body; answers the bytes consumed. 0 when
    // closed, not opened for writing, after the body was finished, and once
    // the medium refused compressed bytes (the body is then incomplete:
    // HasWriteFailed tells it).
    uint32_t Write(const void* buffer, uint32_t count) override;
    // The number of line feeds in the decompressed text from the file offset
    // startOffset on (at most 0x7ffffff bytes are looked at); the stream's
    // position is restored and the next Read decompresses afresh from there.
    // unused has no effect. 0 on a closed stream.
    uint32_t CountLines(uint32_t startOffset, uint32_t unused = 0) override;

    // Reads uncompressed bytes from the medium; 0 when closed.
    uint32_t ReadRaw(void* buffer, uint32_t count);
    // Finishes a pending compressed body, then writes uncompressed bytes to
    // the medium; 0 when closed.
    uint32_t WriteRaw(const void* buffer, uint32_t count);

    // The medium took fewer compressed bytes than the codec produced: what
    // was written is not a complete body.
    bool HasWriteFailed() const { return mediumFailed; }
    // Reading came to the compressed body's own end mark (a body cut short
    // or damaged never does); the staged bytes read from the medium behind
    // that mark are counted in BytesAfterBody.
    bool ReachedBodyEnd() const { return bodyComplete; }
    uint32_t BytesAfterBody() const { return bytesAfterBody; }
    // Reads the open stream's body without computing and comparing its
    // Adler-32 trailer (the trailer is still read), until the next Open. A
    // failed comparison only comes after the body's last byte has been
    // delivered, so Read delivers the same bytes either way; only
    // ReachedBodyEnd changes, holding then for a body that decodes to its end
    // mark with a wrong checksum. For readers that take the text as far as
    // it decodes and never ask ReachedBodyEnd, such as the XML patch loader,
    // to which the checksum is a sizeable share of a load. (With a zlib older
    // than 1.2.9 the check stays on.)
    void SkipBodyCheck();
    // Takes the open stream's body in one piece, until the next Open: the
    // first Read reads the rest of the medium (when it holds at most
    // WHOLE_PACKED_BYTES) and inflates all of it at once, about twice as
    // fast as inflating in pieces, and later Reads hand out the text. A body
    // that does not decode to its end mark with a matching checksum (cut
    // short, damaged, a wrong checksum) is inflated in pieces from the bytes
    // already read, so Read delivers exactly the bytes it delivers without
    // this call, and ReachedBodyEnd holds for the same bodies. Only where the
    // medium ends and what BytesAfterBody counts differ: the whole rest of
    // the medium is read, and every byte of it behind the end mark counts.
    // The checksum is compared even when SkipBodyCheck was asked: libdeflate
    // reads the two literal/length codes deflate reserves (286 and 287, which
    // zlib refuses) as lengths, and only the checksum tells such a body from
    // a sound one. So the one body that reads differently is one built to
    // use those codes that carries the checksum of what libdeflate reads
    // from it; no encoder writes one, and damage leaves the checksum wrong.
    // For readers that take the text to its end and never ask the position,
    // such as the XML patch loader.
    void TakeBodyWhole();
    // For a body taken whole, before its first Read: the whole text, which
    // then counts as delivered (Read answers 0 from then on) and is the
    // caller's to change. It stays valid until the next Open, Close or
    // CountLines. Null, with count 0, when the
    // body is not taken whole, was read from already, or does not decode to
    // its end mark with a matching checksum; the text is then Read as usual.
    uint8_t* TakeWholeText(size_t& count);

    // Most compressed bytes TakeBodyWhole reads at once; a longer rest of the
    // medium (a member of a large container) is inflated in pieces.
    static constexpr uint32_t WHOLE_PACKED_BYTES = 64u << 20;
    // Most text one body inflated at once may hold (twenty times the largest
    // multi of the General MIDI set); a body decoding to more is inflated in
    // pieces, so that a small body cannot make a load hold gigabytes.
    static constexpr size_t WHOLE_TEXT_BYTES = size_t{256} << 20;

protected:
    // Raw access to the medium: here the file.
    virtual uint32_t ReadMedium(void* buffer, uint32_t count);
    virtual uint32_t WriteMedium(const void* buffer, uint32_t count);

    // Starts a fresh decompressor state, and for writing a fresh compressor
    // state (ending any earlier ones without writing), and records the mode;
    // false when zlib or the staging buffers cannot be had.
    bool InitCodec(bool write);
    // Finishes a pending body into the medium, then ends both states.
    void FinishCodec();
    // Ends both states without writing anything.
    void EndCodec();

private:
    struct Codec;
    struct WholeBody;
    // Where a stream reading its body in one piece stands.
    enum class WholeState : uint8_t
    {
        OFF,     // inflating in pieces
        ARMED,   // the next Read tries the body in one piece
        SERVING, // the text is inflated; Read hands it out
    };

    // The first Read of a body taken whole: reads the rest of the medium and
    // inflates it; SERVING on success, otherwise OFF with the read bytes
    // staged for inflating in pieces.
    void InflateBodyWhole();
    // Hands out text of a body inflated in one piece.
    uint32_t ReadWholeText(void* buffer, uint32_t count);

    // Drops the decompressor's state and staged input.
    void RestartInflater();
    // Runs the compressor with finish until the body is complete.
    void FinishBody();
    // Hands compressed bytes to the medium; false when it took fewer.
    bool Emit(const uint8_t* bytes, uint32_t count);

    std::unique_ptr<Codec> codec;
    std::unique_ptr<WholeBody> whole;
    WholeState wholeState = WholeState::OFF;
    bool takeWhole = false;     // TakeBodyWhole was asked since the last Open
    bool pendingOutput = false; // a Write was accepted and the body is not finished
    bool writeMode = false;
    bool bodyFinished = false;
    bool mediumFailed = false;
    bool bodyComplete = false;
    uint32_t bytesAfterBody = 0;
};
