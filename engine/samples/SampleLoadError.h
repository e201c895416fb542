#pragma once

// Result codes of sample import and export, their texts, and the question
// the patch loaders ask after a failed sample load.
//
// Sample::LoadFile, SamplePool::LoadSample and Sample::WriteWav answer 0 or
// one of these codes. The codes leave out 5, which is what the loaders
// answer when the user declines to go on (SAMPLE_LOAD_STOPPED).

#include "engine/content/Path.h"
#include "engine/content/String.h"

#include <cstdint>

enum class SampleError : int32_t
{
    NONE = 0,
    FILE_NOT_FOUND = 10,      // no such file (the loaders show nothing for it)
    WRONG_CHANNEL_COUNT = 11, // the file's channels do not fit the group
    NO_MEMORY = 12,           // no memory block big enough for the data
    UNSUPPORTED_FORMAT = 13,  // not a WAV, AIFF or SND file
    UNSUPPORTED_FEATURE = 14, // a codec, width, channel count or length the engine does not take
    CORRUPT_FILE = 15,        // the file's structure does not hold together, or it ends early
    NO_DATA = 16,             // export of a sample whose frames are not all in memory
    WRITE_FAILED = 17,        // the target could not be created or written
    CANNOT_OPEN = 18,         // the file exists but cannot be opened
};

// What the loaders answer when the user declines "Continue loading?".
inline constexpr int32_t SAMPLE_LOAD_STOPPED = 5;

constexpr int32_t ToCode(SampleError error) noexcept
{
    return static_cast<int32_t>(error);
}

// The sentence that names the failure (without the file or the question);
// "Unknown error." for a code that is not one of the above.
const char* SampleErrorText(int32_t code) noexcept;

// The whole message for a failed load: the file's display text, the
// failure's sentence, the detail line when there is one, and the question
// "Continue loading?".
String FormatSampleLoadMessage(const Path& path, int32_t code, const String& detail);

// The loaders' reaction to a failed sample load: for 0, and for a missing
// file (no message), answers the code as it is; otherwise asks the question
// (Yes/No, warning icon) and answers SAMPLE_LOAD_STOPPED when the user says
// no, the code when yes. Control thread; blocks until answered.
int32_t AskToContinueAfterLoadError(const Path& path, int32_t code, const String& detail);

// The loaders' notice for a sample that loaded but that no voice can play
// (reason says why): the file's display text, the reason and the question
// "Continue loading?" (Yes/No, warning icon). Answers 0 when the user goes
// on, SAMPLE_LOAD_STOPPED when not. Control thread; blocks until answered.
int32_t AskToContinueWithSilentSample(const Path& path, const String& reason);
