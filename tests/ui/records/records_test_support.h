#pragma once

// Shared by the display record tests: units, arrays filled with one value, and a graphics object
// with a render target of 1000 x 800 pixels.

#include "test_units.h"
#include "core/VEC.h"
#include "ui/DisplayRecords.h"


template <typename V>
VEC<V> filled(DBL3 h, Rect r, V value)
{
    VEC<V> v;
    v.assign(h, r, value);
    return v;
}

class CameraGraphics : public TavikGraphics {
public:
    CameraGraphics() { InitCamera(); }
    unsigned wndWidth() const override { return 1000; }
    unsigned wndHeight() const override { return 800; }
    bool HasRenderTarget() const override { return true; }
};
