// The engine host's fixed sub-block mode. Input frames go into per-channel
// rings of 32 sub-blocks of S frames; each sub-block is rendered as soon as
// its input is complete and its output is read S frames later, so the
// processor always sees whole sub-blocks and the host hears them with a
// latency of S frames. Host events are collected into the event store with
// the sub-block they fall in and are delivered while that sub-block renders,
// at the same place relative to the audio.

#include "ab/src/EngineHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void EngineHost::ProcessSubBlocks(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                                  int32_t frames) noexcept
{
    const int32_t size = subBlockSize;
    if (frames <= 0 || size <= 0 || ringLength <= 0)
        return;
    // While host blocks fit the sub-block exactly they go straight through,
    // without latency.
    if (firstBlock && ((subBlockWhole && frames % size == 0) || (!subBlockWhole && frames == size)))
    {
        CallProcessor(inputs, outputs, inputCount, outputCount, frames);
        return;
    }
    previousPpq = static_cast<float>(storedTimeInfo.ppqPos);
    GetTimeInfo(storedTimeInfo);
    if (firstBlock)
    {
        // Sub-block 0 is the silence of the latency: the rings start zeroed.
        firstBlock = false;
        inFrame = size;
        outFrame = 0;
        renderedSubBlocks = 1;
    }
    blockFirstInFrame = inFrame;
    // A piece may not run more than the ring minus one sub-block ahead of
    // the output, so longer host blocks go through in pieces.
    const int32_t maxPiece = ringLength - size;
    for (int32_t first = 0; first < frames;)
    {
        const int32_t piece = std::min(frames - first, maxPiece);
        RunSubBlocksPiece(inputs, outputs, inputCount, outputCount, first, piece);
        first += piece;
    }
    hostFramesTotal += frames;
}

void EngineHost::RunSubBlocksPiece(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                                   int32_t first, int32_t frames) noexcept
{
    const int32_t size = subBlockSize;
    CollectSubBlockEvents(first, frames, inFrame);

    for (int32_t done = 0; done < frames;)
    {
        const auto at = static_cast<int32_t>(inFrame % ringLength);
        const int32_t chunk = std::min(frames - done, ringLength - at);
        for (int32_t c = 0; c < inputCount; ++c)
        {
            float* to = subInRing[c] + at;
            if (inputs[c] != nullptr)
                std::memcpy(to, inputs[c] + first + done, sizeof(float) * static_cast<size_t>(chunk));
            else
                std::memset(to, 0, sizeof(float) * static_cast<size_t>(chunk));
        }
        inFrame += chunk;
        done += chunk;
    }

    const int64_t complete = inFrame / size;
    while (renderedSubBlocks < complete)
    {
        const int64_t begin = renderedSubBlocks;
        int64_t end = begin + 1;
        if (subBlockWhole)
        {
            // A run of whole sub-blocks, as long as it does not wrap the ring.
            const int64_t ringEnd = begin - begin % RING_SUB_BLOCKS + RING_SUB_BLOCKS;
            end = std::min(complete, ringEnd);
        }
        RenderSubBlocks(begin, end, inputCount, outputCount);
        renderedSubBlocks = end;
    }

    for (int32_t done = 0; done < frames;)
    {
        const auto at = static_cast<int32_t>(outFrame % ringLength);
        const int32_t chunk = std::min(frames - done, ringLength - at);
        for (int32_t c = 0; c < outputCount; ++c)
            if (outputs[c] != nullptr)
                std::memcpy(outputs[c] + first + done, subOutRing[c] + at, sizeof(float) * static_cast<size_t>(chunk));
        outFrame += chunk;
        done += chunk;
    }
}

void EngineHost::CollectSubBlockEvents(int32_t first, int32_t frames, int64_t firstInFrame) noexcept
{
    const int32_t end = first + frames;
    int32_t position = first;
    while (position < end)
    {
        SeqMessage message;
        int32_t next = -1;
        if (GetHostEvent(position, message, SOURCE_ANY, &next))
        {
            if (eventWrite - eventRead >= static_cast<uint64_t>(eventCapacity))
            {
                ++droppedEvents; // the store is full: the event is dropped, never overwrites
                continue;
            }
            const int64_t frame = firstInFrame + (position - first);
            StoredEvent& stored = eventStore[eventWrite % static_cast<uint64_t>(eventCapacity)];
            stored.message = message;
            stored.subBlock = frame / subBlockSize;
            stored.offset = static_cast<int32_t>(frame % subBlockSize);
            ++eventWrite;
            continue; // more events may share this position
        }
        if (next <= position || next >= end)
            break;
        position = next;
    }
}

void EngineHost::RenderSubBlocks(int64_t firstSubBlock, int64_t endSubBlock, int32_t inputCount,
                                 int32_t outputCount) noexcept
{
    const int32_t size = subBlockSize;
    const int32_t at = static_cast<int32_t>(firstSubBlock % RING_SUB_BLOCKS) * size;
    for (int32_t c = 0; c < MAX_CHANNELS; ++c)
    {
        subInPtrs[c] = subInRing[c] + at;
        subOutPtrs[c] = subOutRing[c] + at;
    }
    renderFirstSubBlock = firstSubBlock;
    renderEndSubBlock = endSubBlock;
    savedEventRead = eventRead;
    const auto frames = static_cast<int32_t>((endSubBlock - firstSubBlock) * size);
    processor->Process(subInPtrs, subOutPtrs, inputCount, outputCount, frames);
    processedFramesTotal += frames;
    // Events of the rendered sub-blocks count as delivered, read or not.
    const auto capacity = static_cast<uint64_t>(eventCapacity);
    while (eventRead < eventWrite && eventStore[eventRead % capacity].subBlock < endSubBlock)
        ++eventRead;
}

bool EngineHost::NextStoredEvent(int32_t position, SeqMessage& message, int32_t source,
                                 int32_t& nextPosition) noexcept
{
    nextPosition = -1;
    const auto capacity = static_cast<uint64_t>(eventCapacity);
    while (eventRead < eventWrite)
    {
        const StoredEvent& stored = eventStore[eventRead % capacity];
        if (stored.subBlock >= renderEndSubBlock)
            return false; // it belongs to a later sub-block
        if (source != SOURCE_ANY && static_cast<int32_t>(stored.message.kind) != source)
        {
            ++eventRead;
            continue;
        }
        const int64_t offset =
            std::max<int64_t>((stored.subBlock - renderFirstSubBlock) * subBlockSize + stored.offset, 0);
        nextPosition = static_cast<int32_t>(offset);
        if (offset != position)
            return false;
        message = stored.message;
        message.sampleOffset = static_cast<uint32_t>(offset);
        ++eventRead;
        return true;
    }
    return false;
}

void EngineHost::GetTransportInfo(platform::vst::VstTimeInfo& info) noexcept
{
    if (!subBlockMode || firstBlock)
    {
        GetTimeInfo(info);
        return;
    }
    namespace vst = platform::vst;
    const vst::VstTimeInfo& stored = storedTimeInfo;
    info = {};
    info.flags = stored.flags | vst::kVstTempoValid;
    info.tempo = (stored.flags & vst::kVstTempoValid) != 0 ? stored.tempo : 120.0;
    // Internal frames from the host block's first frame to the sub-block being rendered.
    const auto shift = static_cast<double>(renderFirstSubBlock * subBlockSize - blockFirstInFrame);
    const double rates = static_cast<double>(internalRate) / hostRate;
    info.samplePos = std::floor(stored.samplePos * rates) + shift;
    info.sampleRate = internalRate;
    if ((stored.flags & vst::kVstPpqPosValid) != 0)
    {
        if (static_cast<float>(stored.ppqPos) == previousPpq)
            info.ppqPos = stored.ppqPos; // the host's transport did not move
        else
            info.ppqPos = stored.ppqPos + shift * info.tempo / (60.0 * internalRate);
    }
}
