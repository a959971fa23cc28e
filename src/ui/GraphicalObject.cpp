/*
 * Keeps the process's graphics object in one atomic pointer: installing succeeds only while it is
 * null, readers fall back to a shared default, and an owning GraphicalObject empties it on
 * destruction.
 */
#include "ui/GraphicalObject.h"

#include <atomic>

namespace {

std::atomic<TavikGraphics*> process_graphics{nullptr};

// the cell of the default graphics object, for text laid out without a window
const TavikGraphics& default_graphics()
{
    static const TavikGraphics* graphics = new TavikGraphics();
    return *graphics;
}

} // namespace

TavikGraphics* graphics_object() { return process_graphics.load(); }

bool install_graphics_object(TavikGraphics* graphics)
{
    TavikGraphics* none = nullptr;
    // Test and store are one atomic step, so two racing installs cannot both succeed.
    return process_graphics.compare_exchange_strong(none, graphics);
}

bool adopt_graphics_object(std::unique_ptr<TavikGraphics> graphics)
{
    if (!graphics) graphics = std::make_unique<TavikGraphics>();
    if (!install_graphics_object(graphics.get())) return false;
    // Without this the unique_ptr would delete the object just installed.
    graphics.release();
    return true;
}

TavikGraphics& graphics()
{
    TavikGraphics* g = process_graphics.load();
    return g ? *g : const_cast<TavikGraphics&>(default_graphics());
}

float char_width() { return graphics().charWidth(); }
float line_height() { return graphics().lineHeight(); }

GraphicalObject::~GraphicalObject()
{
    if (!ownsGraphics) return;
    // Cleared before the delete, so later graphics() calls get the default, not a dangling
    // pointer.
    TavikGraphics* g = process_graphics.exchange(nullptr);
    delete g;
}
