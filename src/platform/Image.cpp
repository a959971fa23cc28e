#include "platform/Image.h"
#include "platform/Files.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

// largest picture decoded, and largest size it is scaled to (pixels)
constexpr double MAX_PIXELS = 67108864.0;  // 8192 x 8192

// Area-average resampling of 4-channel pixels along one axis: out[o] is the mean of the source interval
// [o*scale, (o+1)*scale), each source pixel weighted by its overlap. along_rows: the image is other_len
// rows of in_len pixels (-> out_len pixels); else in_len rows of other_len pixels (-> out_len rows).
void resample_axis(const std::vector<float>& in, int in_len, int out_len, int other_len, bool along_rows, std::vector<float>& out)
{
    const double scale = (double)in_len / out_len;
    for (int o = 0; o < out_len; o++) {
        const double a = o * scale, b = (o + 1) * scale;
        const int first = (int)std::floor(a), last = std::min((int)std::ceil(b), in_len);
        for (int m = 0; m < other_len; m++) {
            float acc[4] = {0, 0, 0, 0};
            for (int s = first; s < last; s++) {
                const double w = std::min(b, (double)s + 1) - std::max(a, (double)s);
                if (w <= 0) continue;
                size_t src = along_rows ? ((size_t)m * in_len + s) : ((size_t)s * other_len + m);
                for (int c = 0; c < 4; c++) acc[c] += (float)(w * in[src * 4 + c]);
            }
            size_t dst = along_rows ? ((size_t)m * out_len + o) : ((size_t)o * other_len + m);
            for (int c = 0; c < 4; c++) out[dst * 4 + c] = (float)(acc[c] / scale);
        }
    }
}

} // namespace

std::vector<unsigned char> load_image_bgra(const std::string& file_name, int nx, int ny)
{
    if (nx <= 0 || ny <= 0) return {};

    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file_name.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;

    try {
        const int W = (int)image.width, H = (int)image.height;
        // a picture beyond any mask's need (and beyond memory once decoded) is refused before decoding
        if (W <= 0 || H <= 0 || (double)W * H > MAX_PIXELS || (double)nx * ny > MAX_PIXELS) {
            png_image_free(&image);
            return {};
        }
        std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
            png_image_free(&image);
            return {};
        }

        // premultiplied channels in the order blue, green, red, alpha, as floats for averaging
        std::vector<float> src((size_t)W * H * 4);
        for (size_t p = 0; p < (size_t)W * H; p++) {
            const float a = rgba[p * 4 + 3];
            src[p * 4 + 0] = rgba[p * 4 + 2] * a / 255.0f;
            src[p * 4 + 1] = rgba[p * 4 + 1] * a / 255.0f;
            src[p * 4 + 2] = rgba[p * 4 + 0] * a / 255.0f;
            src[p * 4 + 3] = a;
        }
        rgba = std::vector<unsigned char>();

        // along the rows (width W -> nx), then along the columns (height H -> ny)
        std::vector<float> mid((size_t)nx * H * 4), dst((size_t)nx * ny * 4);
        resample_axis(src, W, nx, H, true, mid);
        resample_axis(mid, H, ny, nx, false, dst);

        std::vector<unsigned char> out((size_t)nx * ny * 4);
        for (size_t q = 0; q < out.size(); q++) out[q] = (unsigned char)std::clamp((int)std::lround(dst[q]), 0, 255);
        return out;
    }
    catch (...) {
        png_image_free(&image);
        return {};
    }
}

bool save_png_rgba(const std::string& file_name, int width, int height, const std::vector<unsigned char>& rgba)
{
    if (width <= 0 || height <= 0 || rgba.size() != (size_t)width * height * 4) return false;
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = PNG_FORMAT_RGBA;
    // encoded in memory first, then put in place of any old file in one step: a write that fails
    // (a full disk, a folder that cannot be written) leaves the previous image as it was
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr) || size == 0) {
        png_image_free(&image);
        return false;
    }
    std::vector<unsigned char> encoded(size);
    const int ok = png_image_write_to_memory(&image, encoded.data(), &size, 0, rgba.data(), 0, nullptr);
    png_image_free(&image);
    return ok != 0 && write_file_replacing(file_name, encoded.data(), size);
}

} // namespace platform
