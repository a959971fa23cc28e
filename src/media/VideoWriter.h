#pragma once

// Videos of picture series: PNG files encoded in list order into a Windows Media Video file (the
// WMV2 codec in an ASF container, FFmpeg's libraries), written to a temporary file in the same
// folder and renamed over the target only once complete.

#include <string>
#include <vector>

#include "core/VAL.h"

namespace media {

// bits per second for a quality (0 to 5; any other value as 3) at the frame rate
long long video_bit_rate(int quality, unsigned fps);
// the frame size for a first image: scaled (the scale kept within 0.25 to 1), truncated, odd
// dimensions made even
INT2 video_frame_size(int width, int height, float scale);
// width and height of a PNG file from its header; false when it is no PNG file
bool png_dimensions(const std::string& fileName, int& width, int& height);

// Encodes the images (each stretched to the frame size of the first) at fps frames per second,
// a key frame each second. False, with the reason, on a frame rate of 0, an empty list, an image
// that cannot be read or any failure of the encoder; the target is then left as it was.
bool make_video(const std::string& fileName, const std::vector<std::string>& images, unsigned fps, float scale, int quality,
                std::string& reason);

} // namespace media
