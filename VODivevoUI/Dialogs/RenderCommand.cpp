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

// The host's suspension and the engine's offline mode for the length of a
// render, undone in reverse order whatever happens in between. The voices
// still sounding from before are released as the host falls silent, so
// that their fades, not their notes, reach the file.
class RenderSession
{
public:
    explicit RenderSession(PlayerPlugin& player) : player(player)
    {
        player.SuspendProcessing(true);
        if (Engine* engine = player.GetEngine())
        {
            {
                GP_Lock lock(engine->engineLock);
                engine->ReleaseAllVoices();
            }
            engine->SetOfflineMode(true);
        }
    }
    ~RenderSession()
    {
        player.StopAndRewind();
        if (Engine* engine = player.GetEngine())
        {
            const EngineHost* host = player.GetHost();
            engine->SetOfflineMode(host != nullptr && host->IsOffline());
        }
        player.SuspendProcessing(false);
    }
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

private:
    PlayerPlugin& player;
};
} // namespace

RenderFileResult RenderPlayerToWaveFile(PlayerPlugin& player, const GP_Path& target, const RenderFileOptions& options)
{
    const EngineHost* host = player.GetHost();
    const uint32_t rate = host != nullptr ? host->GetProcessingRate() : 0;

    // 1. The file, truncated so that no bytes of an older, longer file remain,
    // and the writer on it.
    GP_Path path(target);
    if (path.GetKind() == GP_Path::KIND_NONE)
        path.SetKind(GP_Path::KIND_FILE);
    if (path.GetFileType() == nullptr)
        path.SetFileType(GP_FileTypes::GetType(GP_FileTypes::WAV));
    auto file = std::make_unique<GP_FileStream>();
    if (path.GetKind() != GP_Path::KIND_FILE || !file->Open(path, GP_Stream::WRITE))
        return Failure(RenderFileStatus::CANNOT_OPEN_FILE, "the file cannot be created");
    WaveFileWriter writer;
    writer.SetFormat(RenderFormat(rate, options.bitsPerSample));
    if (rate == 0 || !writer.Open(file.get(), true, false))
        return Failure(RenderFileStatus::CANNOT_OPEN_STREAM,
                       rate == 0 ? std::string("the player has no processing rate") : writer.Error());

    // 2. The worker, before anything is changed, so that a worker that
    // cannot run leaves the player, the engine and the host untouched.
    RenderWorker worker;
    if (!worker.Launch())
    {
        writer.Close();
        return Failure(RenderFileStatus::NO_RENDER_THREAD, "the render thread could not be started");
    }

    RenderFileResult result;
    result.sampleRate = rate;
    {
        // 3 and 4.
        RenderSession session(player);
        player.SetSilenceCountdown(0);
        player.StopAndRewind();
        player.Start();
        const int64_t song = player.GetSongLengthFrames();
        result.totalFrames = static_cast<uint64_t>(song > 0 ? song : 0) +
                             static_cast<uint64_t>(RENDER_TAIL_SECONDS) * rate;

        // 5.
        RenderWorker::Job job;
        job.writer = &writer;
        job.processor = &player;
        job.totalFrames = result.totalFrames;
        job.engine = player.GetEngine();
        if (worker.StartJob(job))
        {
            const int32_t poll = options.pollMilliseconds > 0 ? options.pollMilliseconds : 40;
            while (!worker.WaitIdle(poll))
                if (options.progress)
                    options.progress(worker.GetProgress());
            if (options.progress)
                options.progress(worker.GetProgress());
        }
        result.framesWritten = worker.GetFramesRendered() - worker.GetFramesRefused();
        // 6: the session ends here.
    }

    // 7.
    const bool closed = writer.Close();
    file->Close();
    if (worker.LackedMemory())
        return Failure(RenderFileStatus::NO_RENDER_THREAD, "the render thread had no memory for its blocks");
    if (!closed || worker.GetFramesRefused() > 0)
    {
        const uint64_t written = result.framesWritten;
        result = Failure(RenderFileStatus::WRITE_FAILED,
                         writer.Error().empty() ? std::string("the file cannot be written") : writer.Error());
        result.sampleRate = rate;
        result.framesWritten = written;
    }
    return result;
}
