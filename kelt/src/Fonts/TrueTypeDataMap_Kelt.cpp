/*
 * Loads whole font files into memory and keeps one FreeType library for all maps of this kind. The
 * constructor and destructor count the maps that hold the library, and LoadEntry turns a resource
 * into an owned byte block.
 */
#include "kelt/src/Fonts/TrueTypeDataMap_Kelt.h"

#include "kelt/src/Framework/ModuleResource_Kelt.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <new>

namespace
{
FT_Library library = nullptr;
uint32_t libraryUsers = 0;
} // namespace

TrueTypeDataMap_Kelt::TrueTypeDataMap_Kelt()
{
    if (libraryUsers == 0 && FT_Init_FreeType(&library) != 0)
    {
        // The count stays 0 here, so the next map made tries the initialisation again.
        library = nullptr;
        return;
    }
    ++libraryUsers;
    holdsLibrary = true;
}

TrueTypeDataMap_Kelt::~TrueTypeDataMap_Kelt()
{
    DeleteObjects();
    if (!holdsLibrary)
        return;
    if (--libraryUsers == 0)
    {
        FT_Done_FreeType(library);
        library = nullptr;
    }
}

FT_LibraryRec_* TrueTypeDataMap_Kelt::GetLibrary() const
{
    return holdsLibrary ? library : nullptr;
}

uint32_t TrueTypeDataMap_Kelt::GetLibraryUsers()
{
    return libraryUsers;
}

ResourceObjectPtr_Kelt TrueTypeDataMap_Kelt::LoadEntry(ResourceMapEntry_Kelt&, uint32_t fontId, uint32_t)
{
    auto data = std::make_unique<TrueTypeData_Kelt>();
    std::unique_ptr<GP_ResourceDataStream> stream = OpenModuleResource_Kelt(fontId, TYPE_NAME);
    if (stream != nullptr)
    {
        GP_Stream& bytes = *stream->GetStream();
        // The size comes from seeking to the end; the stream must be rewound before the bytes are
        // read.
        bytes.Seek(0, GP_Stream::FROM_END);
        const int32_t size = bytes.Tell();
        bytes.Seek(0, GP_Stream::FROM_START);
        if (size < 0 || bytes.GetState() == GP_Stream::FAILED)
            return NoResourceObject_Kelt();
        if (size > 0)
        {
            // A failed allocation gives null instead of throwing, and ends like a short read: no
            // object.
            data->bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
            if (data->bytes == nullptr ||
                stream->ReadBytes(data->bytes.get(), static_cast<uint32_t>(size)) != static_cast<uint32_t>(size))
                return NoResourceObject_Kelt();
        }
        // Set only once the bytes are complete, so size never claims more than was read.
        data->size = size;
    }
    return OwnResourceObject_Kelt(std::move(data));
}
