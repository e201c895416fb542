/*
 * Drives a patch load or scan from opening its stream to closing it, and reports errors, progress
 * and the result. Each entry point calls StartLoad first, since that clears the mode, target,
 * paths and flags of the run before, and then sets its own. Patch loads and scans go on to
 * ReadOpenedPatch, which checks the preamble, parses, undoes a load that must not stay and closes
 * the stream; the output configuration has its own header check and calls the parse directly. The
 * discard and syntax error flags raised during the parse decide afterwards what becomes of the
 * load.
 */
#include "engine/patchxml/XmlPatchLoader.h"

#include "engine/content/AlertBox.h"
#include "engine/content/FileStream.h"
#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/patchfiles/PatchFileStream.h"
#include "engine/patchfiles/PatchMemoryStream.h"
#include "engine/patchfiles/ProductVersion.h"
#include "engine/samples/Sample.h"

#include "platform/user/PF_DebugOutput.h"

#include <algorithm>
#include <cstring>

namespace
{
// Reverses the four bytes: 0x11223344 becomes 0x44332211.
uint32_t Swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Puts the word together with the lowest byte first, whatever the machine's own byte order: the
// bytes 73 a6 0f 11 give 0x110fa673.
uint32_t Word32(const uint8_t* b)
{
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

// Whether the patch kind fits the load mode (the scans and the output
// configuration accept any).
bool KindFitsMode(PatchKind kind, PatchLoadMode mode)
{
    switch (mode)
    {
    case PatchLoadMode::MULTI:
        return kind == PatchKind::MULTI;
    case PatchLoadMode::BANK:
        return kind == PatchKind::BANK;
    case PatchLoadMode::INSTRUMENT:
        return kind == PatchKind::INSTRUMENT;
    default:
        return true;
    }
}

// Keeps a progress share within 0 to 1: 30 of 40 gives 0.75, 50 of 40 gives 1, and a total of zero
// or less gives 0 instead of a division.
double Fraction(double done, double total)
{
    return total > 0.0 ? std::clamp(done / total, 0.0, 1.0) : 0.0;
}
} // namespace

XmlPatchLoader::XmlPatchLoader(PatchLoaderEngine* engine) : engine(engine)
{
    // The stack keeps this entry at its bottom, so there is a top element even before the first
    // section begins.
    elementStack.push_back(ELEMENT_NONE);
}

XmlPatchLoader::~XmlPatchLoader()
{
    FinishLoad();
}

// ---- Set-up and finish -----------------------------------------------------------

void XmlPatchLoader::StartLoad()
{
    // Closes whatever an earlier run left open before the fields describing that run are reset.
    FinishLoad();
    Restart();
    currentProgram = -1;
    currentGroup = -1;
    currentZone = -1;
    currentOutput = -1;
    baseSlot = -1;
    mode = PatchLoadMode::NONE;
    target = -1;
    patchPath.Clear();
    patchFolder.Clear();
    elementStack.assign(1, ELEMENT_NONE);
    loadPurged = false;
    scanMode = false;
    reportMissing = true;
    collector = nullptr;
    reporter = nullptr;
    bytesLoaded = 0.0;
    programsRead = 0;
    progressFractions[0] = progressFractions[1] = 0.0f;
    discard = false;
    zoneDeleted = false;
    syntaxError = false;
    syntaxErrorText = String();
    preamble = PatchPreamble();
}

// Can be called repeatedly: a second call finds no stream and empties what is already empty. The
// preamble and the syntax error stay, so that callers can ask for them after the load. The stream
// is closed last because text taken whole from it lives only until then.
void XmlPatchLoader::FinishLoad()
{
    ClearValues();
    elementStack.assign(1, ELEMENT_NONE);
    spareLists.clear();
    modTables.Clear();
    if (patchStream != nullptr)
    {
        patchStream->Close();
        patchStream.reset();
    }
}

uint32_t XmlPatchLoader::ReadInput(uint8_t* bytes, uint32_t maxCount)
{
    return patchStream != nullptr ? patchStream->Read(bytes, maxCount) : 0;
}

uint8_t* XmlPatchLoader::TakeWholeInput(size_t& count)
{
    // Without a stream the answer is null with a count of 0, and the table memo is told the same,
    // so it keeps no range from an earlier input.
    count = 0;
    uint8_t* whole = patchStream != nullptr ? patchStream->TakeWholeText(count) : nullptr;
    modTables.SetInput(whole, count);
    return whole;
}

// LocatePatchData turns the path into a real file and the offset where the patch starts in it.
// After a false answer the stream object may still exist, so callers run FinishLoad.
bool XmlPatchLoader::OpenPatchFile(const Path& path)
{
    Path file;
    uint32_t start = 0;
    if (!LocatePatchData(path, file, start))
        return false;
    patchStream = std::make_unique<PatchFileStream>();
    if (patchStream->Open(file, false, false, false, FILE_TYPE_ANY) != FILE_OK)
        return false;
    // The parse takes the text as far as it decodes, to its end. A patch
    // file's body is taken whole; a member of a container, which may be
    // followed by a large rest of samples, is read in pieces.
    patchStream->SkipBodyCheck();
    if (start == 0)
        patchStream->TakeBodyWhole();
    // Seek takes a signed 32-bit offset. The range is tested first, because a larger start would
    // turn negative in the cast.
    return start <= 0x7FFFFFFFu && patchStream->Seek(static_cast<int32_t>(start), false) == FILE_OK;
}

int32_t XmlPatchLoader::CheckPreamble()
{
    // Cleared first, so that a short read leaves zeros in the remainder.
    std::memset(preamble.bytes, 0, sizeof(preamble.bytes));
    patchStream->ReadRaw(preamble.bytes, PATCH_PREAMBLE_SIZE);
    const uint32_t firstMagic = preamble.Get32(PatchPreamble::FIRST_MAGIC);
    // A preamble from a machine of the other byte order is turned round as a whole before any
    // other field is read. The checks below then compare plain values, and the first that fails
    // decides the result.
    if (IsByteSwappedMagic(&firstMagic))
        ByteSwapRecord58(preamble.bytes);
    if (preamble.Get32(PatchPreamble::SECOND_MAGIC) != PREAMBLE_SECOND_MAGIC)
        return RESULT_STREAM_FAILED;
    if (preamble.Get32(PatchPreamble::PROGRAM_VERSION) < MIN_FORMAT_VERSION)
        return RESULT_FORMAT_TOO_OLD;
    if (preamble.Get32(PatchPreamble::WRITER_VERSION) > GetProgramVersionWord())
        return RESULT_NEEDS_NEWER_PROGRAM;
    if (!KindFitsMode(preamble.GetKind(), mode))
        return RESULT_WRONG_KIND;
    return RESULT_LOADED;
}

void XmlPatchLoader::Parse()
{
    ParsePatchXml(*this, *this);
    // The rest of the input is consumed whatever the grammar answered.
    const char* value = nullptr;
    while (NextToken(value) != XML_END)
    {
    }
}

int32_t XmlPatchLoader::ReadOpenedPatch(bool touchProgress)
{
    if (touchProgress)
        SetEngineProgress(0.0f);
    int32_t result = CheckPreamble();
    // A patch refused by its preamble has built nothing, so it skips both the parse and the undo.
    if (result == RESULT_LOADED)
    {
        Parse();
        // Discard is asked first, so a load with both flags answers RESULT_DISCARDED. A scan with
        // a syntax error keeps what it collected and still answers RESULT_LOADED. The scanMode
        // test matters because the memory scan runs in mode MULTI, where an undo would reset the
        // rack.
        if (discard)
            result = UndoDiscardedLoad();
        else if (syntaxError && !scanMode)
        {
            // Everything after the error is missing and the object open at
            // it is unfinished: the load fails and leaves nothing behind.
            UndoDiscardedLoad();
            // Replaces the undo's own RESULT_DISCARDED, which is ignored here.
            result = RESULT_SYNTAX_ERROR;
        }
    }
    FinishLoad();
    if (touchProgress)
        SetEngineProgress(-1.0f);
    return result;
}

// The target means a global program index for an instrument and a slot for a bank; a multi takes
// the whole rack. Needs an engine, through which the rack is reached.
int32_t XmlPatchLoader::UndoDiscardedLoad()
{
    Rack& rack = GetRack();
    switch (mode)
    {
    case PatchLoadMode::INSTRUMENT:
        rack.RemoveProgram(target);
        break;
    case PatchLoadMode::MULTI:
        rack.Reset();
        break;
    case PatchLoadMode::BANK:
        rack.ClearContainer(target);
        break;
    default:
        break;
    }
    return RESULT_DISCARDED;
}

void XmlPatchLoader::SetEngineProgress(float value) noexcept
{
    if (engine != nullptr)
        engine->SetLoadProgress(value);
}

// ---- Entry points ---------------------------------------------------------------

int32_t XmlPatchLoader::Load(const Path& path, PatchLoadMode loadMode, int32_t loadTarget,
                             ProgressReporter* progress, bool purged)
{
    StartLoad();
    mode = loadMode;
    target = loadTarget;
    reporter = progress;
    loadPurged = purged;
    patchPath = path;
    patchFolder = path.GetFolder();
    // The engine is tested first, so without one the file is not even opened. The reporter begins
    // only after this point, and a failed opening shows no progress.
    if (engine == nullptr || !OpenPatchFile(path))
    {
        FinishLoad();
        return RESULT_STREAM_FAILED;
    }
    if (reporter != nullptr)
    {
        // The number matches the progress fractions that ReportZoneProgress fills: one for an
        // instrument, two for a multi or bank.
        reporter->Begin(mode == PatchLoadMode::INSTRUMENT ? 1 : 2, true);
        reporter->SetTitle("loading...");
    }
    return ReadOpenedPatch(true);
}

int32_t XmlPatchLoader::RunMemoryLoad(const void* bytes, uint32_t count, bool touchProgress)
{
    // Opened through its own type, since this Open takes a memory block, and handed to patchStream
    // only once that has succeeded.
    auto stream = std::make_unique<PatchMemoryStream>();
    if (stream->Open(bytes, count, false) != FILE_OK)
    {
        FinishLoad();
        return RESULT_STREAM_FAILED;
    }
    stream->SkipBodyCheck();
    stream->TakeBodyWhole();
    patchStream = std::move(stream);
    return ReadOpenedPatch(touchProgress);
}

int32_t XmlPatchLoader::LoadFromMemory(const void* bytes, uint32_t count)
{
    StartLoad();
    mode = PatchLoadMode::MULTI;
    // Nothing has been opened yet, so there is nothing to finish.
    if (engine == nullptr)
        return RESULT_STREAM_FAILED;
    return RunMemoryLoad(bytes, count, true);
}

int32_t XmlPatchLoader::ScanMemoryForMissingSamples(const void* bytes, uint32_t count, SampleReferenceList& list)
{
    StartLoad();
    // Makes the preamble check refuse anything but a multi. The file scan below leaves the mode at
    // NONE and accepts every kind.
    mode = PatchLoadMode::MULTI;
    scanMode = true;
    collector = &list;
    list.clear();
    return RunMemoryLoad(bytes, count, false);
}

int32_t XmlPatchLoader::ScanForMissingSamples(const Path& path, SampleReferenceList& list, bool missing)
{
    StartLoad();
    scanMode = true;
    reportMissing = missing;
    // The list is borrowed and filled during the parse. It is emptied before the file is opened,
    // so a failed scan leaves it empty rather than with old entries.
    collector = &list;
    list.clear();
    patchPath = path;
    patchFolder = path.GetFolder();
    if (!OpenPatchFile(path))
    {
        FinishLoad();
        return RESULT_STREAM_FAILED;
    }
    // Nothing sets the discard flag in scan mode, so nothing is undone.
    return ReadOpenedPatch(false);
}

int32_t XmlPatchLoader::LoadOutputConfiguration(const Path& path)
{
    StartLoad();
    patchPath = path;
    patchFolder = path.GetFolder();
    patchStream = std::make_unique<PatchFileStream>();
    if (engine == nullptr || patchStream->Open(path, false, false, false, FILE_TYPE_ANY) != FILE_OK)
    {
        FinishLoad();
        return 0;
    }
    // This file has no patch preamble, only two raw words ahead of the body.
    uint8_t header[8] = {};
    if (patchStream->ReadRaw(header, sizeof(header)) == sizeof(header))
    {
        const uint32_t magic = Word32(header);
        const uint32_t version = Word32(header + 4);
        const bool native = magic == OUTPUT_CONFIG_MAGIC && version == OUTPUT_CONFIG_VERSION;
        // Both words have to match in the same byte order; one native and one swapped word are
        // refused.
        const bool swapped = Swap32(magic) == OUTPUT_CONFIG_MAGIC && Swap32(version) == OUTPUT_CONFIG_VERSION;
        if (!native && !swapped)
        {
            FinishLoad();
            return 0;
        }
    }
    // Comes after the header check, so a refused file leaves the present outputs as they are.
    GetRack().ResetOutputs();
    // The parse starts as if inside a bank section instead of at ELEMENT_NONE. No matching
    // EndElement is needed, as FinishLoad resets the stack.
    BeginElement(XML_SECTION_BANK);
    Parse();
    FinishLoad();
    // A syntax error during the parse does not change this answer; HasSyntaxError tells of it.
    return 1;
}

// ---- Reports ----------------------------------------------------------------------

void XmlPatchLoader::ReportParseError(const char* message)
{
    String text;
    text.Format("ERROR parsing input file at line %d:\n<%s>.\nThe loaded patch might be corrupt.", GetLineNumber(),
                message != nullptr ? message : "");
    // Recorded before anything is shown; ReadOpenedPatch looks at the flag once the parse is over.
    syntaxError = true;
    syntaxErrorText = text;
    platform::DebugOutput(text.CStr());
    if (reporter != nullptr)
        reporter->ShowMessage(text.CStr(), 2);
    else
        AlertBox::Show(text, AlertBox::BUTTONS_OK | AlertBox::ICON_ERROR, 0);
}

void XmlPatchLoader::ReportZoneProgress(Program& program, Sample& sample)
{
    // Several zones can share a sample. Its bytes are added only the first time, or the share
    // would run ahead of what is loaded.
    const bool newlyCounted = sample.counted == 0;
    if (newlyCounted)
    {
        bytesLoaded += sample.GetMemoryBytes(false, false);
        // When the program states no total, the bytes loaded so far stand in for it, which gives a
        // share of 1.
        const double total = program.numBytesSamplesTotal > 0.0 ? program.numBytesSamplesTotal : bytesLoaded;
        const double samples = Fraction(bytesLoaded, total);
        // At least 1, since it is a divisor below.
        const int32_t instruments = std::max<int32_t>(1, preamble.Get16(PatchPreamble::PROGRAM_COUNT));
        // Instruments finished before this one, plus the share of this one.
        const double finished = std::max(0, programsRead - 1);
        const bool manyInstruments = mode == PatchLoadMode::MULTI || mode == PatchLoadMode::BANK;
        // With the third of 4 instruments in progress and half its samples loaded, this gives (2 +
        // 0.5) / 4 = 0.625. A single instrument shows its sample share alone.
        const float overall = static_cast<float>(
            manyInstruments ? std::clamp((finished + samples) / instruments, 0.0, 1.0) : samples);
        if (reporter != nullptr)
        {
            String firstText;
            String secondText;
            if (manyInstruments)
            {
                // In the same example the first fraction is 2 / 4 = 0.5 for the finished
                // instruments and the second 0.5 for the current one.
                progressFractions[0] = static_cast<float>(std::clamp(finished / instruments, 0.0, 1.0));
                progressFractions[1] = static_cast<float>(samples);
                const Container* container = GetRack().GetContainer(SlotOfProgram(currentProgram));
                firstText = mode == PatchLoadMode::MULTI ? GetRack().name
                            : container != nullptr      ? container->name
                                                        : String();
                secondText.Format("%s (Instrument %d / %d)", program.name.CStr(), programsRead, instruments);
            }
            else
            {
                progressFractions[0] = static_cast<float>(samples);
                progressFractions[1] = 0.0f;
                firstText = program.name;
            }
            // The pointers lead into the two strings above, which is why those are declared
            // outside the branches; they hold only for this call.
            const char* texts[2] = {firstText.CStr(), secondText.CStr()};
            reporter->SetProgress(progressFractions, texts, -1);
            reporter->SetDetail(sample.path.GetName().GetDisplayString().CStr());
        }
        SetEngineProgress(overall);
    }
    // Asked for each zone that comes here, also when its sample was counted before. The question
    // appears only after a cancel request, and a yes merely sets the flag: the undo waits until
    // the parse has ended.
    if (reporter != nullptr && reporter->IsCancelRequested(false) && reporter->Confirm("really cancel?"))
        discard = true;
    sample.counted = 1;
}
