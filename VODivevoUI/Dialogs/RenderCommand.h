#pragma once

// The render command: renders the player's loaded MIDI file into a WAV file
// faster than real time. These are the command's steps that need no form,
// as RenderFileJob's three calls around the worker's job: the player form's
// render command calls them after its save dialog and runs the job in its
// render dialog between Begin and End; RenderPlayerToWaveFile (the
// command-line renderer) runs the job itself and waits for it.
//
// Steps, in order:
//   1. Create or truncate the target file and open a WAV writer on it (two
//      channels, 16 bits unless asked otherwise, at the player's processing
//      rate, 1024-frame blocks). Nothing else is touched when this fails.
//   2. Start the render worker's thread (VODivevoUI/Dialogs/RenderWorker.h).
//      A worker that cannot start ends the command here, with nothing but
//      the file touched.
//   3. Raise the engine host's suspend count: the host outputs silence and
//      does not call the player from now on. Release the engine's voices.
//   4. Switch the engine to offline rendering, clear the player's silence
//      countdown (a countdown left by a recent patch load would otherwise
//      silence the start of the song), stop and rewind the player and start
//      it from the beginning.
//   5. Let the worker render song length + 5 seconds of frames, the song's
//      last bar plus one and five seconds for the sound to decay, reporting
//      progress to the caller while it waits. The instrument loads a block
//      starts (a program change in the song) finish before the next block.
//      With the writer thread asked for (UseWriterThread), the worker hands
//      its blocks to a queue (seq/src/QueuedAudioWriter.h) whose own thread
//      converts and writes them while the next block renders; when that
//      thread cannot start, and by default, the worker writes itself. (On a
//      busy machine the writer thread's wake-ups cost the rendering thread
//      more than the writes they take off it, so it is not the default.)
//   6. Stop and rewind the player, give the engine the host's own offline
//      state back and lower the suspend count again.
//   7. Write what the queue still holds, then close the writer (the final
//      sizes go into the header) and the file. A failed write is reported
//      here, whichever block it was.
// Two renders of one song by one player write the same bytes.
//
// Threads: the calling (control) thread, which waits for the worker; the
// worker's thread calls the player's Process.

#include "VODivevoUI/Dialogs/RenderWorker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class GP_FileStream;
class GP_Path;
class PlayerPlugin;
class QueuedAudioWriter;
class WaveFileWriter;

enum class RenderFileStatus : int32_t
{
    OK = 0,
    CANNOT_OPEN_FILE = 1,   // the target file could not be created or written
    CANNOT_OPEN_STREAM = 2, // the WAV writer refused the format or the file
    NO_RENDER_THREAD = 3,   // the worker thread could not be started or lacked memory
    WRITE_FAILED = 4,       // a block or the final header could not be written
};

struct RenderFileOptions
{
    // 8, 16, 20, 24 or 32 (32-bit float); others are refused by the writer.
    uint32_t bitsPerSample = 16;
    // Called on the calling thread about every pollMilliseconds while the
    // worker renders, and once more at the end: the fraction rendered, 0..1.
    std::function<void(float)> progress;
    int32_t pollMilliseconds = 40;
    // Convert and write the file on a thread of its own (step 5).
    bool writerThread = false;
};

struct RenderFileResult
{
    RenderFileStatus status = RenderFileStatus::OK;
    std::string detail;      // what went wrong, for the caller's message
    uint32_t sampleRate = 0; // Hz of the file
    uint64_t totalFrames = 0; // frames the render was asked for
    uint64_t framesWritten = 0;
};

// Seconds rendered after the song's end.
inline constexpr uint32_t RENDER_TAIL_SECONDS = 5;

// The steps of one render of the player's song into one file:
//   OpenTarget  step 1;
//   Begin       steps 3 and 4, answering the job the worker renders (5);
//   End         steps 6 and 7, once the worker has gone idle.
// A job destroyed after Begin without End ends the session and closes the
// file as End does, so the host and the engine are never left suspended.
// Control thread.
class RenderFileJob
{
public:
    explicit RenderFileJob(PlayerPlugin& player);
    ~RenderFileJob();
    RenderFileJob(const RenderFileJob&) = delete;
    RenderFileJob& operator=(const RenderFileJob&) = delete;

    // Creates or truncates the file and opens the WAV writer on it. OK, or
    // CANNOT_OPEN_FILE / CANNOT_OPEN_STREAM with GetDetail() set and the
    // player, the engine and the host untouched.
    RenderFileStatus OpenTarget(const GP_Path& target, uint32_t bitsPerSample);
    // Suspends the host, releases the voices, takes the engine offline,
    // clears the silence countdown and starts the song from its start.
    // Needs an open target.
    RenderWorker::Job Begin();
    // Whether Begin hands the blocks to a writer thread; before Begin.
    void UseWriterThread(bool on) { writerThread = on; }
    // Restores player, engine and host, closes the writer and the file, and
    // reports how the worker's job went. The worker must be idle (or never
    // have been given the job).
    RenderFileResult End(const RenderWorker& worker);

    bool IsOpen() const { return writer != nullptr; }
    bool HasBegun() const { return begun; }
    uint32_t GetSampleRate() const { return rate; }
    uint64_t GetTotalFrames() const { return totalFrames; }
    const std::string& GetDetail() const { return detail; }
    WaveFileWriter* GetWriter() const { return writer.get(); }

private:
    void EndSession();
    bool CloseTarget();

    PlayerPlugin& player;
    std::unique_ptr<GP_FileStream> file;
    std::unique_ptr<WaveFileWriter> writer;
    std::unique_ptr<QueuedAudioWriter> queue; // between Begin and End, while its thread runs
    uint32_t rate = 0;
    uint64_t totalFrames = 0;
    bool begun = false;
    bool writerThread = false;
    std::string detail;
};

// The steps above, for the player's loaded song. Control thread.
RenderFileResult RenderPlayerToWaveFile(PlayerPlugin& player, const GP_Path& target,
                                        const RenderFileOptions& options = {});
