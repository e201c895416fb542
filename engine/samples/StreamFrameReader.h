#pragma once

// Reading a streamed sample's frames from its file, for the stream rings.
//
// The bytes come through the streaming extension (a client's read buffer,
// StreamingExtension.h) from the file's descriptor in the StreamFileTable,
// and are decoded into the sample's storage format (StreamSource.h).
//
// Reader threads: the streaming worker, or an engine's audio thread while
// it renders offline; one thread per client at a time. Nothing allocates.

#include <cstddef>
#include <cstdint>

class Sample;

// Reads frames first .. first + count - 1 of every channel of the sample into
// channels[c] (count storage elements each). Frames outside the sample, and
// frames the file does not hold, become zeros. False when the file cannot
// be read now (no stream source, no extension or client buffer, the file
// closed for a save or refused by the system, a failed read); what was
// written to channels is then not to be used.
bool ReadStreamFrames(int32_t client, const Sample& sample, int64_t first, int32_t count,
                      std::byte* const* channels) noexcept;
