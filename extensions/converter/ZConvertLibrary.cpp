// The format converter library, libquaverly-zconvert.so: the engine loads
// it at module start and calls its one entry, GetSamplerObject, for two
// things:
//   - identify (option word 15 is 0): the source record names a file by its
//     pathText; a SoundFont 2 bank is reported back through the result
//     callback as one record with t = FORMAT_ID_SOUNDFONT2 and the same
//     pathText and nameText; anything else is reported as nothing.
//   - convert (option word 15 is 1): the presets of bank 0 become one bank
//     patch in the folder of text4 (its samples in a folder beside it); the
//     patch is reported with t = FORMAT_ID_OWN_BANK, every WAV file with
//     t 0, all with Windows path texts. Stages go to the progress callback,
//     failures to the message callback.
// Path texts are Windows texts as the engine writes them: a drive letter
// (any) stands for the root, backslashes separate, a rooted text without a
// drive is a POSIX absolute path.
//
// Runs on the caller's thread; nothing is kept between calls.

#include "engine/content/FileSpec.h"
#include "extensions/converter/Conversion.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
std::string Utf8(const char16_t* text)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (const char16_t* p = text; *p != 0; ++p)
    {
        uint32_t c = *p;
        if (c >= 0xd800 && c < 0xdc00 && p[1] >= 0xdc00 && p[1] < 0xe000)
        {
            c = 0x10000 + ((c - 0xd800) << 10) + (static_cast<uint32_t>(p[1]) - 0xdc00);
            ++p;
        }
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
        {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
        else
        {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

std::u16string Utf16(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();)
    {
        const auto b = static_cast<uint8_t>(text[i]);
        uint32_t c = b;
        size_t more = 0;
        if (b >= 0xf0)
            c = b & 0x07, more = 3;
        else if (b >= 0xe0)
            c = b & 0x0f, more = 2;
        else if (b >= 0xc0)
            c = b & 0x1f, more = 1;
        ++i;
        for (; more > 0 && i < text.size(); --more, ++i)
            c = (c << 6) | (static_cast<uint8_t>(text[i]) & 0x3f);
        if (c >= 0x10000)
        {
            c -= 0x10000;
            out += static_cast<char16_t>(0xd800 + (c >> 10));
            out += static_cast<char16_t>(0xdc00 + (c & 0x3ff));
        }
        else
            out += static_cast<char16_t>(c);
    }
    return out;
}

// A Windows path text as a native path.
std::string NativeOf(const char16_t* windowsText)
{
    std::string text = Utf8(windowsText);
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')))
        text.erase(0, 2);
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

// A native absolute path as Windows text (rooted, without a drive).
std::u16string WindowsOf(const std::string& native)
{
    std::string text = native;
    for (char& c : text)
        if (c == '/')
            c = '\\';
    return Utf16(text);
}

bool IsSoundFontFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    uint8_t head[12] = {};
    in.read(reinterpret_cast<char*>(head), sizeof(head));
    return in.gcount() == sizeof(head) && sfconv::LooksLikeSoundFont(head, sizeof(head));
}

void Report(ConverterMessageCallback message, void* context, const std::string& text)
{
    if (message == nullptr)
        return;
    const std::u16string line = Utf16(text);
    const std::u16string title = u"SoundFont conversion";
    const char16_t* lines[] = {line.c_str()};
    const ConverterMessage record{lines, 1, title.c_str()};
    message(&record, context);
}

// The base name of a native path without its extension.
std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

int32_t Identify(const ConverterFileSpec& source, ConverterResultCallback result, void* context)
{
    const std::string path = NativeOf(source.pathText);
    if (path.empty() || !IsSoundFontFile(path) || result == nullptr)
        return 0;
    ConverterFileSpec found{};
    found.pathText = source.pathText;
    found.nameText = source.nameText;
    found.t = FORMAT_ID_SOUNDFONT2;
    result(&found, 1, context);
    return 1;
}

int32_t Convert(const ConverterFileSpec& source, ConverterMessageCallback message,
                ConverterProgressCallback progress, ConverterResultCallback result, void* context)
{
    const std::string path = NativeOf(source.pathText);
    const std::string folder = NativeOf(source.extraTexts[0]);
    if (path.empty() || folder.empty())
    {
        Report(message, context, "No source file or no destination folder was given.");
        return 0;
    }
    // Four stages, each reported as one item of the list.
    const std::u16string names[4] = {u"Reading the SoundFont", u"Mapping presets", u"Writing samples and patch",
                                     u"Done"};
    float fractions[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    auto report = [&](int32_t current) {
        if (progress == nullptr)
            return;
        ConverterProgressItem items[4];
        for (int32_t i = 0; i < 4; ++i)
            items[i] = ConverterProgressItem{fractions[i], names[i].c_str(),
                                             static_cast<uint8_t>(fractions[i] >= 1.0f ? 1 : 0)};
        progress(items, 4, current, context);
    };
    report(0);
    sfconv::SoundFont font;
    std::string error;
    if (!sfconv::ReadSoundFontFile(path, font, error))
    {
        Report(message, context, error);
        return 0;
    }
    fractions[0] = 1.0f;
    report(1);
    const std::string name = font.name.empty() ? BaseName(path) : font.name;
    std::vector<std::string> written;
    const bool ok = sfconv::ConvertBank(font, 0, folder, name, written, error, [&](const char* stage, float f) {
        const int32_t item = std::strcmp(stage, "Mapping presets") == 0 ? 1 : 2;
        fractions[item] = f;
        report(item);
    });
    if (!ok)
    {
        Report(message, context, error);
        return 0;
    }
    fractions[3] = 1.0f;
    report(3);
    if (result == nullptr)
        return 1;
    std::vector<std::u16string> texts;
    texts.reserve(written.size());
    for (const std::string& file : written)
        texts.push_back(WindowsOf(file));
    std::vector<ConverterFileSpec> records(written.size());
    for (size_t i = 0; i < written.size(); ++i)
    {
        records[i] = ConverterFileSpec{};
        records[i].pathText = texts[i].c_str();
        // The patch is written last.
        records[i].t = i + 1 == written.size() ? FORMAT_ID_OWN_BANK : 0;
    }
    result(records.data(), static_cast<int32_t>(records.size()), context);
    return 1;
}
} // namespace

extern "C" __attribute__((visibility("default"))) int32_t
GetSamplerObject(int32_t zero, const ConverterFileSpec* source, const ConversionOptionWords* options,
                 ConverterMessageCallback message, ConverterProgressCallback progress, ConverterResultCallback result,
                 void* context)
{
    if (zero != 0 || source == nullptr)
        return 0;
    try
    {
        const bool convert = options != nullptr && options->words[OPTION_WORD_PATCH_CONVERSION] == 1;
        return convert ? Convert(*source, message, progress, result, context) : Identify(*source, result, context);
    }
    catch (...)
    {
        Report(message, context, "The conversion failed: out of memory or an unexpected error.");
        return 0;
    }
}
