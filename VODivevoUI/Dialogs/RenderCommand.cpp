#include "VODivevoUI/Dialogs/RenderCommand.h"

#include "VODivevoUI/Dialogs/RenderWorker.h"
#include "ab/src/EngineHost.h"
#include "engine/core/Engine.h"
#include "gp/src/Common/GP_CriticalSection.h"
#include "gp/src/Common/GP_FileStream.h"
#include "gp/src/Common/GP_FileTypes.h"
#include "gp/src/Common/GP_Path.h"
#include "plugin/PlayerPlugin.h"
#include "seq/src/AudioFileWriter.h"
#include "seq/src/QueuedAudioWriter.h"
#include "seq/src/WaveFileWriter.h"

#include <memory>

namespace
{
// The format record of a render: two channels at the processing rate, in
// blocks of the worker's size. Words 5 and 7 keep the values the record has
// always carried.
AudioFormatRecord RenderFormat(uint32_t rate, uint32_t bits)
{
    AudioFormatRecord format;
    format.valid = 1;
    format.sampleRate = rate;
    format.word2 = 0;
    format.channels = RenderWorker::CHANNELS;
    format.bitsPerSample = bits;
    format.word5 = 705600;
    format.flag6 = 0;
    format.blockFrames = RenderWorker::BLOCK_FRAMES;
    format.word8 = 0;
    format.flag9 = 0;
    return format;
}

RenderFileResult Failure(RenderFileStatus status, std::string detail)
{
    RenderFileResult result;
    result.status = status;
    result.detail = std::move(detail);
    return result;
}

} // namespace

RenderFileJob::RenderFileJob(PlayerPlugin& player) : player(player)
{
}

RenderFileJob::~RenderFileJob()
{
    EndSession();
    CloseTarget();
}

RenderFileStatus RenderFileJob::OpenTarget(const GP_Path& target, uint32_t bitsPerSample)
{
    CloseTarget();
    const EngineHost* host = player.GetHost();
    rate = host != nullptr ? host->GetProcessingRate() : 0;

    // The file, truncated so that no bytes of an older, longer file remain,
    // and the writer on it.
    GP_Path path(target);
    if (path.GetKind() == GP_Path::KIND_NONE)
        path.SetKind(GP_Path::KIND_FILE);
    if (path.GetFileType() == nullptr)
        path.SetFileType(GP_FileTypes::GetType(GP_FileTypes::WAV));
    auto stream = std::make_unique<GP_FileStream>();
    if (path.GetKind() != GP_Path::KIND_FILE || !stream->Open(path, GP_Stream::WRITE))
    {
        detail = "the file cannot be created";
        return RenderFileStatus::CANNOT_OPEN_FILE;
    }
    auto wave = std::make_unique<WaveFileWriter>();
    wave->SetFormat(RenderFormat(rate, bitsPerSample));
    if (rate == 0 || !wave->Open(stream.get(), true, false))
    {
        detail = rate == 0 ? std::string("the player has no processing rate") : wave->Error();
        stream->Close();
        return RenderFileStatus::CANNOT_OPEN_STREAM;
    }
    file = std::move(stream);
    writer = std::move(wave);
    return RenderFileStatus::OK;
}

RenderWorker::Job RenderFileJob::Begin()
{
    RenderWorker::Job job;
    if (writer == nullptr || begun)
        return job;
    // The host falls silent first; the voices still sounding from before are
    // released then, so that their fades, not their notes, reach the file.
    begun = true;
    player.SuspendProcessing(true);
    if (Engine* engine = player.GetEngine())
    {
        {
            GP_Lock lock(engine->engineLock);
            engine->ReleaseAllVoices();
        }
        engine->SetOfflineMode(true);
    }
    player.SetSilenceCountdown(0);
    player.StopAndRewind();
    player.Start();
    const int64_t song = player.GetSongLengthFrames();
    totalFrames = static_cast<uint64_t>(song > 0 ? song : 0) + static_cast<uint64_t>(RENDER_TAIL_SECONDS) * rate;

    // Conversion and file writes run on the queue's thread when asked for;
    // without it the worker writes the blocks itself.
    if (writerThread)
    {
        // Slots of the worker's writes, two of them: one written while the
        // worker fills the next.
        queue = std::make_unique<QueuedAudioWriter>(*writer, RenderWorker::CHANNELS, RenderWorker::WRITE_FRAMES, 2);
        if (!queue->Start())
            queue.reset();
    }
    job.writer = queue != nullptr ? static_cast<AudioFileWriter*>(queue.get()) : writer.get();
    job.processor = &player;
    job.totalFrames = totalFrames;
    job.engine = player.GetEngine();
    return job;
}

void RenderFileJob::EndSession()
{
    if (!begun)
        return;
    begun = false;
    player.StopAndRewind();
    if (Engine* engine = player.GetEngine())
    {
        const EngineHost* host = player.GetHost();
        engine->SetOfflineMode(host != nullptr && host->IsOffline());
    }
    player.SuspendProcessing(false);
}

bool RenderFileJob::CloseTarget()
{
    // The queue's blocks go into the file first; a block the writer failed
    // to write makes its Close fail.
    if (queue != nullptr)
        queue->Finish();
    queue.reset();
    bool closed = true;
    if (writer != nullptr)
        closed = writer->Close();
    if (file != nullptr)
        file->Close();
    if (!closed && writer != nullptr)
        detail = writer->Error();
    writer.reset();
    file.reset();
    return closed;
}

RenderFileResult RenderFileJob::End(const RenderWorker& worker)
{
    RenderFileResult result;
    result.sampleRate = rate;
    result.totalFrames = totalFrames;
    result.framesWritten = worker.GetFramesRendered() - worker.GetFramesRefused();
    if (queue != nullptr)
    {
        // What the file took, not what the queue accepted.
        queue->Finish();
        result.framesWritten = queue->FramesWritten();
    }
    EndSession();
    const bool closed = CloseTarget();
    if (worker.LackedMemory())
        return Failure(RenderFileStatus::NO_RENDER_THREAD, "the render thread had no memory for its blocks");
    if (!closed || worker.GetFramesRefused() > 0)
    {
        result.status = RenderFileStatus::WRITE_FAILED;
        result.detail = !closed && !detail.empty() ? detail : std::string("the file cannot be written");
    }
    return result;
}

RenderFileResult RenderPlayerToWaveFile(PlayerPlugin& player, const GP_Path& target, const RenderFileOptions& options)
{
    // 1.
    RenderFileJob render(player);
    render.UseWriterThread(options.writerThread);
    const RenderFileStatus opened = render.OpenTarget(target, options.bitsPerSample);
    if (opened != RenderFileStatus::OK)
        return Failure(opened, render.GetDetail());

    // 2. The worker, before anything else is changed, so that a worker that
    // cannot run leaves the player, the engine and the host untouched.
    RenderWorker worker;
    if (!worker.Launch())
        return Failure(RenderFileStatus::NO_RENDER_THREAD, "the render thread could not be started");

    // 3 to 5.
    if (worker.StartJob(render.Begin()))
    {
        const int32_t poll = options.pollMilliseconds > 0 ? options.pollMilliseconds : 40;
        while (!worker.WaitIdle(poll))
            if (options.progress)
                options.progress(worker.GetProgress());
        if (options.progress)
            options.progress(worker.GetProgress());
    }
    // 6 and 7.
    return render.End(worker);
}
