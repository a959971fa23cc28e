#pragma once

// The console's fixed-pitch font in its four faces (regular, bold, italic, bold italic), found
// through fontconfig and rasterised with FreeType. Every glyph is rendered once, into a bitmap of
// exactly one character cell (charWidth by lineHeight pixels, the baseline at the face's ascender)
// and kept in one atlas image shared by the four faces; the text layout of the console gives every
// code point one cell, so a glyph never paints outside its own cell.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace media {

// a code point decoded from UTF-8; a byte that does not continue a sequence starts a new one, a
// broken sequence gives U+FFFD (so the number of code points matches the console's cell count)
std::vector<char32_t> decode_utf8(const std::string& text);

class FontFaces {
public:
    struct Slot {
        // top-left texel of the glyph's cell in the atlas
        int x = 0, y = 0;
    };

    // the atlas image: one byte of coverage per texel, row 0 at the top
    static constexpr int ATLAS_SIZE = 2048;

    // Opens the four faces of the family at the pixel size; false with the reason when a face
    // cannot be found or read.
    bool Open(const std::string& family, float pixelSize, std::string& reason);
    FontFaces();
    ~FontFaces();
    FontFaces(const FontFaces&) = delete;
    FontFaces& operator=(const FontFaces&) = delete;

    // the advance of "A" and the face's line height, whole pixels
    int CellWidth() const { return cellWidth; }
    int CellHeight() const { return cellHeight; }

    // The atlas cell of a code point in a face (0 regular, 1 bold, 2 italic, 3 bold italic),
    // rendered on first use. Slot 0 is a solid cell (coverage 255 everywhere) used for fills; a
    // full atlas gives the solid slot's neighbour, an empty cell.
    Slot Glyph(int face, char32_t codePoint);
    static Slot SolidSlot() { return Slot{0, 0}; }

    const std::vector<uint8_t>& Atlas() const { return atlas; }
    // rows of the atlas changed since the last call: [first, last), empty when none
    std::pair<int, int> TakeDirtyRows();

    // the files of the four faces, as fontconfig found them
    const std::vector<std::string>& Files() const { return files; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    int cellWidth = 0, cellHeight = 0, ascender = 0;
    std::vector<uint8_t> atlas;
    std::map<std::pair<int, char32_t>, Slot> slots;
    int nextSlot = 2;
    int dirtyFirst = ATLAS_SIZE, dirtyLast = 0;
    std::vector<std::string> files;

    Slot slot_at(int index) const;
    void mark_dirty(int y0, int y1);
};

} // namespace media
