#pragma once

// Image files: PNG decoding to the byte layout the mesh masks and bitmap maps read, and PNG encoding.

#include <string>
#include <vector>

namespace platform {

// Decodes the PNG file and scales it to nx by ny pixels (area averaging: each output pixel is the mean
// of the source area it covers). Result: 4 bytes per pixel in the order blue, green, red, alpha, the
// colours premultiplied by alpha, nx*4 bytes per row, rows from the top of the image; nx*ny*4 bytes in
// all. Empty when the file cannot be opened or decoded, when nx or ny is not positive, or when the
// picture or the size asked holds more than 8192 x 8192 pixels.
std::vector<unsigned char> load_image_bgra(const std::string& file_name, int nx, int ny);

// Writes width by height pixels of 4 bytes each (red, green, blue, alpha, not premultiplied; rows from
// the top) as an 8-bit RGBA PNG file. False when the pixel count does not match or the file cannot be
// written.
bool save_png_rgba(const std::string& file_name, int width, int height, const std::vector<unsigned char>& rgba);

} // namespace platform
