// Path::GetFileSpec: which record describes a path, asking the converter
// library for files of the foreign candidate formats.
#include "engine/content/ConverterLibrary.h"
#include "engine/content/FileOperations.h"
#include "engine/content/Path.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
// Extensions of the files the converter library is asked about, upper case.
constexpr const char* CANDIDATE_EXTENSIONS[] = {
    "S3P", "SP",  "PRG", "P",   "STS", "EXS", "FXP", "GIG", "ART", "M5P", "M5M", "AKP", "AKM",
    "SF2", "ZGR", "WAV", "AIF", "AIFF", "SND", "S",   "KSF", "PGM", "RCY", "REX", "RX2", "AK1",
    "AK3", "ROL", "KRZ", "K25", "K26", "EFE", "EFA", "TXT", "INS", "BNK", "DAT", "UDS", "UTY",
    "EOS", "E3",  "E3X", "ESI", "SXT", "KIT", "MAP", "DR8", "OUT", "SFZ", "E4B"};
static_assert(std::size(CANDIDATE_EXTENSIONS) == 50);

bool IsCandidate(const Path& path)
{
    String extension = GetPathExtension(path);
    extension.ToUpper();
    if (extension.IsEmpty())
        return true;
    return std::any_of(std::begin(CANDIDATE_EXTENSIONS), std::end(CANDIDATE_EXTENSIONS),
                       [&extension](const char* candidate) { return extension == candidate; });
}

// Accepts whatever the library reports to its message and progress callbacks.
int32_t AcceptMessage(const ConverterMessage*, void*)
{
    return 1;
}

int32_t AcceptProgress(const ConverterProgressItem*, int32_t, int32_t, void*)
{
    return 1;
}

// The result callback: the first reported record, marshalled to a native
// one, into the receiver.
int32_t ReceiveWire(const ConverterFileSpec* reported, int32_t count, void* context)
{
    auto* receiver = static_cast<FileSpecReceiver*>(context);
    if (reported == nullptr || count <= 0)
        return FileSpec::ReceiveFromConverter(nullptr, 0, receiver);
    const FileSpec first = FileSpecFromWire(reported[0]);
    return FileSpec::ReceiveFromConverter(&first, 1, receiver);
}
} // namespace

bool Path::GetFileSpec(FileSpec& record) const
{
    if (const FileSpec* carried = GetFileSpec())
    {
        record = *carried;
        return true;
    }
    if (!IsFile())
    {
        record = FileSpec();
        std::u16string text;
        Format(text, PathStyle::BACKSLASH);
        record.pathText = text;
        record.t = 254;
        return true;
    }
    const GetSamplerObjectEntry entry = ConverterLibrary::Entry();
    if (entry == nullptr || !IsCandidate(*this))
        return false;

    FileSpec query;
    std::u16string text;
    Format(text, PathStyle::BACKSLASH);
    query.pathText = text;
    const ConverterFileSpec wire = FileSpecToWire(query);
    ConversionOptions options;
    options.Init();
    FileSpecReceiver receiver;
    receiver.target = &record;
    entry(0, &wire, &options, &AcceptMessage, &AcceptProgress, &ReceiveWire, &receiver);
    return receiver.found;
}
