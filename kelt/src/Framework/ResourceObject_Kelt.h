#pragma once

// The objects that resource maps hand out (pictures, fonts, TrueType data and
// faces) have no common base: a map entry owns its object through a pointer
// that remembers how to delete it as its own class.

#include <memory>

using ResourceObjectPtr_Kelt = std::unique_ptr<void, void (*)(void*)>;

// No object.
inline ResourceObjectPtr_Kelt NoResourceObject_Kelt()
{
    return ResourceObjectPtr_Kelt(nullptr, [](void*) {});
}

// Takes ownership of an object (null gives no object).
template <typename T>
ResourceObjectPtr_Kelt OwnResourceObject_Kelt(T* object)
{
    return ResourceObjectPtr_Kelt(object, [](void* p) { delete static_cast<T*>(p); });
}

template <typename T>
ResourceObjectPtr_Kelt OwnResourceObject_Kelt(std::unique_ptr<T> object)
{
    return OwnResourceObject_Kelt(object.release());
}
