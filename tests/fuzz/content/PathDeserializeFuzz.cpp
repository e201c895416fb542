// Stored path texts come from patch files and settings. Reads any text as a
// stored path and checks that the path the reader makes writes a text that
// reads back to the same path.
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

// The path without kind-0 components, which have no stored code.
Path WithoutUnknownComponents(const Path& p)
{
    Path out;
    for (int32_t i = 0; i < p.GetComponentCount(); ++i)
    {
        if (p.GetComponent(i)->kind != PathComponentKind::None)
            out.AppendComponent(*p.GetComponent(i));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool raw = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    Path p;
    p.Deserialize(String(text.c_str()), raw);
    Path copy(p);
    Require(copy.Equals(p));

    String stored = p.Serialize();
    if (!stored.IsNull())
    {
        Path back;
        back.Deserialize(stored);
        if (p.GetFileSpec() == nullptr)
        {
            Require(back.Equals(WithoutUnknownComponents(p)));
            Require(back.Serialize() == stored);
        }
        else
        {
            // Foreign texts are normalised to Windows text on the way, so
            // only the record itself must come back.
            Require(back.GetFileSpec() != nullptr);
        }
    }

    for (int style = 0; style < 3; ++style)
    {
        std::string narrow;
        std::u16string wide;
        p.Format(narrow, static_cast<PathStyle>(style));
        p.Format(wide, static_cast<PathStyle>(style));
    }
    std::string native;
    p.ToNativeString(native);
    (void)p.GetDisplayString();
    (void)p.GetKind();
    (void)p.GetName();
    (void)p.GetExtension();
    Path normalised(p);
    normalised.Normalize();
    return 0;
}
