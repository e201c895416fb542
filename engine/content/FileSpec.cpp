/*
 * Moves converter library records between the wire form, with raw text pointers, and the engine's
 * own form, with owned texts. Incoming records are copied, outgoing ones borrow their texts, and
 * ReceiveFromConverter fills the caller's target from the first reported record.
 */
#include "engine/content/FileSpec.h"

int32_t FileSpec::ReceiveFromConverter(const FileSpec* reported, int32_t count, FileSpecReceiver* receiver)
{
    if (receiver == nullptr)
        return 1;
    // Cleared before the checks, so an empty report leaves it false even when an earlier call had
    // found something.
    receiver->found = false;
    if (count > 0 && reported != nullptr && receiver->target != nullptr)
    {
        *receiver->target = *reported;
        receiver->found = reported->t != 0;
    }
    return 1;
}

namespace
{
std::optional<std::u16string> TextFromWire(const char16_t* text)
{
    if (text == nullptr)
        return std::nullopt;
    return std::u16string(text);
}

const char16_t* TextToWire(const std::optional<std::u16string>& text)
{
    // Borrows the string's own buffer: changing or destroying the text leaves the pointer
    // dangling. An empty text gives a pointer to a NUL, not null.
    return text ? text->c_str() : nullptr;
}
} // namespace

FileSpec FileSpecFromWire(const ConverterFileSpec& wire)
{
    FileSpec spec;
    spec.pathText = TextFromWire(wire.pathText);
    spec.nameText = TextFromWire(wire.nameText);
    spec.p = wire.p;
    spec.v = wire.v;
    spec.l = wire.l;
    spec.s = wire.s;
    spec.t = wire.t;
    spec.f = wire.f;
    spec.flag32 = wire.flag32;
    for (size_t i = 0; i < spec.extraTexts.size(); ++i)
        spec.extraTexts[i] = TextFromWire(wire.extraTexts[i]);
    spec.h = wire.h;
    spec.c = wire.c;
    spec.r = wire.r;
    return spec;
}

ConverterFileSpec FileSpecToWire(const FileSpec& spec)
{
    ConverterFileSpec wire{};
    wire.pathText = TextToWire(spec.pathText);
    wire.nameText = TextToWire(spec.nameText);
    wire.p = spec.p;
    wire.v = spec.v;
    wire.l = spec.l;
    wire.s = spec.s;
    wire.t = spec.t;
    wire.f = spec.f;
    wire.flag32 = spec.flag32;
    for (size_t i = 0; i < spec.extraTexts.size(); ++i)
        wire.extraTexts[i] = TextToWire(spec.extraTexts[i]);
    wire.h = spec.h;
    wire.c = spec.c;
    wire.r = spec.r;
    return wire;
}
