/*
 * Turns sample load result codes into sentences and puts the "Continue loading?" question to the
 * user. Both question functions build a text, show a blocking Yes/No box and reduce the answer to
 * a code that the caller can pass on. The code table feeds the message builder, which in turn
 * feeds the question about failed loads.
 */
#include "engine/samples/SampleLoadError.h"

#include "engine/content/AlertBox.h"

const char* SampleErrorText(int32_t code) noexcept
{
    // The enum has a fixed underlying type, so casting any integer is well defined. A code without
    // a case, such as 5 (SAMPLE_LOAD_STOPPED), falls through to the last return.
    switch (static_cast<SampleError>(code))
    {
    case SampleError::NONE:
        return "No error.";
    case SampleError::FILE_NOT_FOUND:
        return "The file does not exist.";
    case SampleError::WRONG_CHANNEL_COUNT:
        return "The sample's number of channels does not fit its group.";
    case SampleError::NO_MEMORY:
        return "There is no memory block big enough for the sample data.";
    case SampleError::UNSUPPORTED_FORMAT:
        return "The file is not in a supported format (WAV, AIFF or SND).";
    case SampleError::UNSUPPORTED_FEATURE:
        return "The file uses a feature of its format that is not supported.";
    case SampleError::CORRUPT_FILE:
        return "The file is corrupt.";
    case SampleError::NO_DATA:
        return "The sample data are not in memory.";
    case SampleError::WRITE_FAILED:
        return "The file could not be written.";
    case SampleError::CANNOT_OPEN:
        return "The file cannot be opened.";
    }
    return "Unknown error.";
}

String FormatSampleLoadMessage(const Path& path, int32_t code, const String& detail)
{
    String text;
    text.Format("Cannot load the sample \"%s\".\n%s", path.GetDisplayString().CStr(), SampleErrorText(code));
    if (!detail.IsEmpty())
    {
        text.Append("\n");
        text.Append(detail);
    }
    text.Append("\n\nContinue loading?");
    return text;
}

int32_t AskToContinueAfterLoadError(const Path& path, int32_t code, const String& detail)
{
    // These two codes return before any box is built, so a missing file never interrupts the load
    // and the caller still receives 10.
    if (code == ToCode(SampleError::NONE) || code == ToCode(SampleError::FILE_NOT_FOUND))
        return code;
    int32_t answer = AlertBox::Show(FormatSampleLoadMessage(path, code, detail),
                                    AlertBox::BUTTONS_YES_NO | AlertBox::ICON_WARNING, 0);
    // Only an explicit No stops the load; any other answer keeps the failure code, so the caller
    // still knows the sample is absent.
    return answer == AlertBox::ANSWER_NO ? SAMPLE_LOAD_STOPPED : code;
}

int32_t AskToContinueWithSilentSample(const Path& path, const String& reason)
{
    String text;
    text.Format("The sample \"%s\" is loaded but does not sound.", path.GetDisplayString().CStr());
    if (!reason.IsEmpty())
    {
        text.Append("\n");
        text.Append(reason);
    }
    text.Append("\n\nContinue loading?");
    const int32_t answer = AlertBox::Show(text, AlertBox::BUTTONS_YES_NO | AlertBox::ICON_WARNING, 0);
    // Going on yields 0 here, because the sample did load.
    return answer == AlertBox::ANSWER_NO ? SAMPLE_LOAD_STOPPED : 0;
}
