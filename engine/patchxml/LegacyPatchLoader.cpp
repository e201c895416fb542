// The entry frame of the legacy patch loader: the four entry operations with
// their busy flags, the 36-byte header, the plain-text kit fallback, the
// scanner's input, progress and cancelling.

#include "engine/patchxml/LegacyPatchLoader.h"

#include "engine/content/FileStream.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/patchfiles/PatchFileStream.h"
#include "engine/patchfiles/PatchMemoryStream.h"
#include "engine/patchfiles/PatchPreamble.h"

#include <atomic>
#include <cstring>

void PatchLoaderEngine::RemoveLoadedProgram(int32_t globalIndex)
{
    GetRack().RemoveProgram(globalIndex);
}

namespace
{
// One flag per entry operation, process-wide: a nested or concurrent call of
// the same operation is refused while one runs.
std::atomic_flag loadBusy = ATOMIC_FLAG_INIT;
std::atomic_flag loadMemoryBusy = ATOMIC_FLAG_INIT;
std::atomic_flag scanFileBusy = ATOMIC_FLAG_INIT;
std::atomic_flag scanMemoryBusy = ATOMIC_FLAG_INIT;

// Puts the first byte lowest whatever the machine's own order: bytes 78 56 34 12 (hex) give
// 0x12345678. Each byte is widened to 32 bits before its shift, so the top byte cannot run into a
// sign bit.
uint32_t Load32(const uint8_t* p) noexcept
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Load16(const uint8_t* p) noexcept
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The extension is upper-cased before the comparison, so "drums.kit" and "drums.KIT" both match.
bool HasKitExtension(const Path& path)
{
    String extension = path.GetExtension();
    extension.ToUpper();
    return extension == "KIT";
}

bool HasMultiExtension(const Path& path)
{
    String extension = path.GetExtension();
    extension.ToUpper();
    return extension == "ZQM";
}
} // namespace

// Takes an operation's busy flag for the scope; Acquired() is false when
// another call of the operation holds it.
class LegacyPatchLoader::Busy
{
public:
    // test_and_set returns the previous state, so a false answer means that the flag was free and
    // this object now holds it.
    explicit Busy(std::atomic_flag& flag) noexcept : flag(flag), acquired(!flag.test_and_set()) {}
    // Only the holder clears the flag. If a refused call cleared it too, it would release the flag
    // of the call still running and let a further one in.
    ~Busy()
    {
        if (acquired)
            flag.clear();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    bool Acquired() const noexcept { return acquired; }

private:
    std::atomic_flag& flag;
    bool acquired;
};

// Closes a stream that is still open; CloseStream does nothing when there is none.
LegacyPatchLoader::~LegacyPatchLoader()
{
    CloseStream();
}

// ---- Header and streams ---------------------------------------------------------

int32_t LegacyPatchLoader::CheckHeader(bool multiPair)
{
    // The cast is unchecked, so CheckHeader may run only while the stream is of a type that has
    // ReadRaw. The plain FileStream of the kit fallback is never passed through here.
    auto* patchStream = static_cast<PatchFileStream*>(stream.get());
    // Zero-filled first, so bytes that ReadRaw does not deliver are compared as zeros and not as
    // stack contents.
    uint8_t header[LEGACY_HEADER_SIZE] = {};
    patchStream->ReadRaw(header, LEGACY_HEADER_SIZE);
    const uint32_t first = multiPair ? MULTI_MAGIC : INSTRUMENT_MAGIC;
    const uint32_t second = multiPair ? MULTI_MAGIC_2 : INSTRUMENT_MAGIC_2;
    byteOrder = 2;
    uint32_t magic = Load32(header);
    if (magic != first && magic != second)
    {
        // Neither magic matched as stored, so the whole record is swapped and tested again. A
        // match now sets byteOrder to 1, while a match without swapping leaves it at 2.
        ByteSwapRecord36(header);
        magic = Load32(header);
        if (magic != first && magic != second)
            return RESULT_WRONG_MAGIC;
        byteOrder = 1;
    }
    secondMagic = magic == second;
    // Read after a possible swap of the record, so the revision is right in both byte orders.
    revision = Load16(header + 8);
    return RESULT_DONE;
}

int32_t LegacyPatchLoader::OpenFile(const Path& path, bool multiPair, bool kitFallback, bool revisionCheck,
                                    uint32_t& textStart)
{
    Path file;
    uint32_t base = 0;
    // Seek takes a signed 32-bit offset, so a base above 0x7FFFFFFF would turn negative in the
    // casts below.
    if (!LocatePatchData(path, file, base) || base > 0x7FFFFFFFu)
        return RESULT_OPEN_FAILED;
    stream = std::make_unique<PatchFileStream>();
    if (stream->Open(file, false, false, false, FILE_TYPE_ANY) != FILE_OK ||
        stream->Seek(static_cast<int32_t>(base), false) != FILE_OK)
    {
        CloseStream();
        return RESULT_OPEN_FAILED;
    }
    // The text begins right behind the header: with a base of 100 and the 36-byte header it starts
    // at 136.
    textStart = base + LEGACY_HEADER_SIZE;
    const int32_t header = CheckHeader(multiPair);
    if (header != RESULT_DONE)
    {
        // CheckHeader has already consumed the header bytes, so the fallback closes this stream,
        // opens the file again and seeks back to base. Otherwise the start of the kit's text would
        // be lost.
        CloseStream();
        if (!kitFallback)
            return header;
        // A kit without the header is plain text from its first byte.
        byteOrder = 2;
        secondMagic = false;
        stream = std::make_unique<FileStream>();
        if (stream->Open(file, false, false, false, FILE_TYPE_ANY) != FILE_OK ||
            stream->Seek(static_cast<int32_t>(base), false) != FILE_OK)
        {
            CloseStream();
            return RESULT_OPEN_FAILED;
        }
        textStart = base;
        return RESULT_DONE;
    }
    // A revision equal to MAX_REVISION is still accepted. The plain-text path has returned before
    // this point, as it has no header to take a revision from.
    if (revisionCheck && revision > MAX_REVISION)
    {
        CloseStream();
        return RESULT_NEWER_REVISION;
    }
    return RESULT_DONE;
}

int32_t LegacyPatchLoader::OpenMemory(const void* data, uint32_t size, bool multiPair)
{
    auto memory = std::make_unique<PatchMemoryStream>();
    if (data == nullptr || memory->Open(data, size, false) != FILE_OK)
        return RESULT_OPEN_FAILED;
    // Handed to the member only after a successful open, because CheckHeader reads from the
    // member.
    stream = std::move(memory);
    const int32_t header = CheckHeader(multiPair);
    if (header == RESULT_DONE && revision > MAX_REVISION)
    {
        CloseStream();
        return RESULT_NEWER_REVISION;
    }
    if (header != RESULT_DONE)
        CloseStream();
    return header;
}

void LegacyPatchLoader::CloseStream() noexcept
{
    if (stream != nullptr)
    {
        stream->Close();
        stream.reset();
    }
}

// Scans leave the engine's progress alone. The null test matters because the scan operations,
// unlike the loads, do not require an engine.
void LegacyPatchLoader::SetEngineProgress(float value) noexcept
{
    if (engine != nullptr && !scanOnly)
        engine->SetLoadProgress(value);
}

// ---- Parsing --------------------------------------------------------------------

void LegacyPatchLoader::Parse()
{
    Restart();
    SetLineNumber(1);
    ResetParseState();
    failed = false;
    parseErrorText = String();
    if (ParseLegacyPatch(*this) != LEGACY_PARSE_ACCEPTED)
        failed = true;
    if (cancelled)
        ResetParseState();
    // The rest of the input is consumed whatever the grammar answered.
    if (!HasFailed())
    {
        // The token texts are dropped here, but an error that the scanner reports during this loop
        // still sets failed and so changes the operation's result.
        const char* value = nullptr;
        while (Scan(value) != LEGACY_END)
        {
        }
    }
    ResetParseState();
    // Parse closes the stream on success and failure alike, so RunLoad and RunScan do not close it
    // themselves.
    CloseStream();
}

int32_t LegacyPatchLoader::LexerInput(char* buffer, int32_t maxCount)
{
    // Without a stream the scanner is given zero characters, the same as an empty input.
    if (stream == nullptr || maxCount <= 0)
        return 0;
    return static_cast<int32_t>(stream->Read(buffer, static_cast<uint32_t>(maxCount)));
}

void LegacyPatchLoader::OnNewLine()
{
    if (scanOnly)
        return;
    const float fraction =
        totalLines > 0 ? static_cast<float>(GetLineNumber()) * (1.0f / static_cast<float>(totalLines)) : 0.0f;
    if (progress != nullptr)
    {
        const Program* program = CurrentProgram();
        const char* text = program != nullptr ? program->name.CStr() : "loading...";
        const float fractions[2] = {fraction, 0.0f};
        const char* const texts[2] = {text, ""};
        progress->SetProgress(fractions, texts, -1);
        // The tests run in this order so that the question appears only after a cancel request,
        // and not again once the user has agreed. Here only the flag is set; Load turns it into
        // RESULT_CANCELLED.
        if (!cancelled && progress->IsCancelRequested(true) && progress->Confirm("really cancel?"))
            cancelled = true;
    }
    SetEngineProgress(fraction);
}

void LegacyPatchLoader::ReportScannerError(const char* message)
{
    LegacyPatchScanner::ReportScannerError(message);
    // Makes the operation fail even when the grammar accepts the token stream.
    failed = true;
}

// ---- Entry operations -----------------------------------------------------------

void LegacyPatchLoader::RunLoad(uint32_t textStart, bool fromFile)
{
    // Needs an open stream and must come before Parse, because OnNewLine divides by this count.
    totalLines = static_cast<int32_t>(stream->CountLines(textStart));
    if (progress != nullptr)
    {
        progress->Begin(1, fromFile);
        progress->SetTitle("loading patch...");
    }
    SetEngineProgress(0.0f);
    Parse();
    // Reached after a failed or cancelled parse too, so the engine is not left at the last line's
    // fraction.
    SetEngineProgress(-1.0f);
}

void LegacyPatchLoader::BeginScan(SampleReferenceList& table, bool missing)
{
    // Cleared before the file is opened, so a scan that fails to open leaves an empty table and
    // not old entries.
    table.clear();
    scanOnly = true;
    listMissing = missing;
    // The table belongs to the caller; the pointer is held only until RunScan sets it back to
    // null.
    sampleTable = &table;
    byteOrder = 2;
    cancelled = false;
}

// Takes the result of the open call, so the scan state is also reset when opening failed. That
// code is then returned unchanged and nothing is parsed.
int32_t LegacyPatchLoader::RunScan(int32_t opened)
{
    int32_t result = opened;
    if (opened == RESULT_DONE)
    {
        Parse();
        result = failed ? RESULT_FAILED : RESULT_DONE;
    }
    scanOnly = false;
    sampleTable = nullptr;
    return result;
}

int32_t LegacyPatchLoader::Load(const Path& path, bool multi, int32_t loadTarget, ProgressReporter* sink,
                                bool errors, bool kit)
{
    scanOnly = false;
    listMissing = true;
    sampleTable = nullptr;
    Busy busy(loadBusy);
    if (!busy.Acquired())
        return RESULT_FAILED;

    fromMemory = false;
    byteOrder = 2;
    patchFolder = path.GetFolder();
    patchName = path.GetName().WithoutExtension().GetDisplayString();
    target = loadTarget;
    reportErrors = errors;
    cancelled = false;
    kitFile = kit || HasKitExtension(path);

    // A kit read without the multi flag may be plain text, and then skips
    // the revision check.
    uint32_t textStart = 0;
    // For "drums.kit" without the multi flag the plain-text fallback is on and the revision check
    // off; with the flag it is the other way round.
    const bool plainKit = kitFile && !multi;
    const int32_t opened = OpenFile(path, multi, plainKit, !plainKit, textStart);
    if (opened != RESULT_DONE)
        return opened;
    if (engine == nullptr)
    {
        CloseStream();
        return RESULT_OPEN_FAILED;
    }
    // The sink serves this load only.
    progress = sink;
    RunLoad(textStart, true);
    progress = nullptr;
    // Tested before failed, so a cancelled load is reported as cancelled even if the parse also
    // ended with an error.
    if (cancelled)
        return RESULT_CANCELLED;
    return failed ? RESULT_FAILED : RESULT_DONE;
}

int32_t LegacyPatchLoader::LoadMemory(const void* data, uint32_t size, int32_t loadTarget, bool errors)
{
    scanOnly = false;
    listMissing = true;
    sampleTable = nullptr;
    Busy busy(loadMemoryBusy);
    if (!busy.Acquired())
        return RESULT_FAILED;

    fromMemory = true;
    byteOrder = 2;
    patchName = String();
    target = loadTarget;
    reportErrors = errors;
    cancelled = false;
    kitFile = false;
    // A loadTarget of -1 selects the multi magic pair, any other target the instrument pair.
    // Memory data has no plain-text fallback, so a wrong magic is returned as an error.
    const int32_t opened = OpenMemory(data, size, loadTarget == -1);
    if (opened != RESULT_DONE)
        return opened;
    if (engine == nullptr)
    {
        CloseStream();
        return RESULT_OPEN_FAILED;
    }
    RunLoad(LEGACY_HEADER_SIZE, false);
    return failed ? RESULT_FAILED : RESULT_DONE;
}

int32_t LegacyPatchLoader::ScanFile(const Path& path, SampleReferenceList& table, bool missing)
{
    Busy busy(scanFileBusy);
    if (!busy.Acquired())
        return RESULT_FAILED;
    BeginScan(table, missing);
    fromMemory = false;
    patchFolder = path.GetFolder();
    patchName = path.GetName().WithoutExtension().GetDisplayString();
    // A scan gets no multi flag from its caller, so the extension decides which magic pair the
    // header must match.
    const bool multi = HasMultiExtension(path);
    kitFile = HasKitExtension(path) && !multi;
    uint32_t textStart = 0;
    // OpenFile runs first, as the argument, and so after BeginScan has set byteOrder, which
    // CheckHeader may change.
    return RunScan(OpenFile(path, multi, kitFile, !kitFile, textStart));
}

int32_t LegacyPatchLoader::ScanMemory(const void* data, uint32_t size, SampleReferenceList& table)
{
    Busy busy(scanMemoryBusy);
    if (!busy.Acquired())
        return RESULT_FAILED;
    BeginScan(table, true);
    fromMemory = true;
    patchName = String();
    target = -1;
    reportErrors = false;
    kitFile = false;
    // Memory scans accept only the multi magic pair.
    return RunScan(OpenMemory(data, size, true));
}
