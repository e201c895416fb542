// Path text arrives from settings, older patch entries, scripts and the
// operating system. Parses any text in every style and checks the round trips
// the model promises: native text reads back byte for byte, and every parsed
// path reads back from its stored form.
#include "engine/content/Path.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckStoredForm(const Path& p)
{
    String stored = p.Serialize();
    if (stored.IsNull())
        return;
    Path back;
    back.Deserialize(stored);
    Require(back.Equals(p));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const auto style = static_cast<PathStyle>(mode % 3);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* cText = text.c_str();

    Path p;
    switch ((mode / 3) % 4)
    {
    case 0:
        p.Parse(cText, style);
        break;
    case 1:
    {
        std::u16string wide;
        for (size_t i = 0; i + 1 < text.size(); i += 2)
            wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(text[i]) |
                                                 (static_cast<uint8_t>(text[i + 1]) << 8)));
        ParsePathText(p, wide.c_str(), style);
        break;
    }
    case 2:
        p.SetFromText(String(cText), style);
        break;
    default:
    {
        p.ParseNative(cText);
        std::string native;
        Require(p.ToNativeString(native));
        Require(native == std::string(cText));
        break;
    }
    }
    CheckStoredForm(p);

    for (int s = 0; s < 3; ++s)
    {
        std::u16string wide;
        p.Format(wide, static_cast<PathStyle>(s));
        (void)p.ToString(static_cast<PathStyle>(s));
    }
    Path container, member;
    p.SplitMonolithPath(container, member);
    Path edited(p);
    edited.Normalize();
    edited.ReplaceExtension("wav", 8);
    edited.MakeNamesSafe(true);
    return 0;
}
