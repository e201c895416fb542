/*
 * Keeps an in-memory image per window, sized to its client area, and copies clipped rectangles
 * into it. Creation and change notices both run the same fitting step, which adds the entry the
 * first time; destruction drops it. Drawing shows only while that entry exists, but the log of
 * rectangles grows either way until a caller takes it.
 */
#include "platform/window/PF_HeadlessBackend.h"

#include "platform/window/PF_Window.h"

#include <algorithm>

namespace platform
{

void HeadlessBackend::WindowCreated(WindowHandle window)
{
    Fit(window);
}

void HeadlessBackend::WindowDestroyed(WindowHandle window)
{
    images.erase(window.id);
}

void HeadlessBackend::WindowChanged(WindowHandle window)
{
    Fit(window);
}

void HeadlessBackend::Fit(WindowHandle window)
{
    Rect client;
    if (!GetClientRect(window, client))
        return;
    // The first lookup adds a 0 by 0 image, so a new window takes the same path as a resized one.
    ScreenImage& image = images[window.id];
    if (image.width == client.Width() && image.height == client.Height())
        return;
    ScreenImage fitted;
    fitted.width = client.Width();
    fitted.height = client.Height();
    fitted.pixels.assign(static_cast<size_t>(fitted.width) * static_cast<size_t>(fitted.height), 0);
    const int32_t w = std::min(image.width, fitted.width);
    const int32_t h = std::min(image.height, fitted.height);
    for (int32_t y = 0; y < h; ++y)
        std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width, w,
                    fitted.pixels.begin() + static_cast<std::ptrdiff_t>(y) * fitted.width);
    image = std::move(fitted);
}

void HeadlessBackend::PutImage(WindowHandle window, const Rect& rect, const uint32_t* pixels,
                               int32_t strideWords)
{
    // Logged as passed, before clipping and even when the window has no image.
    puts.push_back(Put{window, rect});
    auto it = images.find(window.id);
    if (it == images.end())
        return;
    ScreenImage& image = it->second;
    Rect inside = rect.Intersection(Rect{0, 0, image.width, image.height});
    for (int32_t y = inside.top; y < inside.bottom; ++y)
    {
        // The source is addressed from rect's own corner, not the clipped one: with rect.left at
        // -5, inside.left is 0 and the first 5 words of each row are skipped.
        const uint32_t* from =
            pixels + static_cast<std::ptrdiff_t>(y - rect.top) * strideWords + (inside.left - rect.left);
        std::copy_n(from, inside.Width(),
                    image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width + inside.left);
    }
}

const ScreenImage* HeadlessBackend::Image(WindowHandle window) const
{
    auto it = images.find(window.id);
    return it != images.end() ? &it->second : nullptr;
}

std::vector<HeadlessBackend::Put> HeadlessBackend::TakePuts()
{
    std::vector<Put> taken;
    taken.swap(puts);
    return taken;
}

HeadlessBackend& GetHeadlessBackend()
{
    // Lives to the end of the process, like the window system that calls it.
    static HeadlessBackend* backend = new HeadlessBackend;
    return *backend;
}

} // namespace platform
