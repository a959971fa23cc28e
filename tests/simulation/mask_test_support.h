#pragma once

// A mask image for the mask commands' tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/Image.h"

namespace masktest {

// An 8 x 8 mask whose left half is white (emptied) and right half black (kept).
inline void write_half_mask(const std::filesystem::path& file)
{
    std::vector<unsigned char> rgba;
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++) {
            const unsigned char grey = i < 4 ? 255 : 0;
            rgba.insert(rgba.end(), {grey, grey, grey, 255});
        }
    ASSERT_TRUE(platform::save_png_rgba(file.string(), 8, 8, rgba));
}

} // namespace masktest
