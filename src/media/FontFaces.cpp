/*
 * Finds four faces of one font family with fontconfig, renders their glyphs with FreeType and
 * packs them into a grid of equal cells in a single-channel atlas. Open must succeed first, since
 * it sets the cell size by which the other methods divide. Glyph then looks a code point up in the
 * slot map and, on a miss, takes the next cell and renders into it. Changed rows gather in one
 * range, which the owner of the texture collects with TakeDirtyRows and uploads.
 */
#include "media/FontFaces.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace media {

std::vector<char32_t> decode_utf8(const std::string& text)
{
    std::vector<char32_t> out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = (unsigned char)text[i];
        // The number of continuation bytes the lead byte announces. For E2 82 AC it is 2 and cp
        // starts at 2; the two bytes add six bits each, giving 0x82 and then 0x20AC.
        int extra = 0;
        char32_t cp = 0;
        if (c < 0x80) cp = c;
        else if ((c & 0xE0) == 0xC0) extra = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) extra = 3, cp = c & 0x07;
        else extra = -1;
        i++;
        if (extra < 0) {
            // a stray continuation byte or an invalid lead byte: one cell of its own
            while (i < text.size() && ((unsigned char)text[i] & 0xC0) == 0x80) i++;
            out.push_back(0xFFFD);
            continue;
        }
        int got = 0;
        while (got < extra && i < text.size() && ((unsigned char)text[i] & 0xC0) == 0x80) {
            cp = (cp << 6) | ((unsigned char)text[i] & 0x3F);
            i++;
            got++;
        }
        // The byte that broke off a sequence has not been consumed, so it is decoded on its own:
        // E2 41 gives U+FFFD and then "A".
        out.push_back(got == extra ? cp : 0xFFFD);
    }
    return out;
}

// The FreeType handles, defined here so that the header needs no FreeType types. The faces belong
// to the library and have to be released before it.
struct FontFaces::Impl {
    FT_Library library = nullptr;
    FT_Face faces[4] = {nullptr, nullptr, nullptr, nullptr};
};

namespace {

// the file of the family's face with the weight and slant, through fontconfig; empty when none
// of that family is installed
std::string find_face(const std::string& family, int weight, int slant)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)family.c_str());
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, slant);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontMatch expects a pattern that has been through both substitutions: the configuration's
    // rules, then the defaults for whatever is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    if (match) {
        FcChar8* matchedFamily = nullptr;
        FcChar8* path = nullptr;
        // fontconfig always answers with some font: only the asked family is taken
        if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
            family == (const char*)matchedFamily && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
            file = (const char*)path;
        // matchedFamily and path point into match, so the path is copied to file before this.
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

} // namespace

FontFaces::FontFaces() = default;

FontFaces::~FontFaces()
{
    if (!impl) return;
    for (FT_Face f : impl->faces)
        if (f) FT_Done_Face(f);
    if (impl->library) FT_Done_FreeType(impl->library);
}

bool FontFaces::Open(const std::string& family, float pixelSize, std::string& reason)
{
    // When a later step fails, the handles opened so far stay in impl for the destructor to
    // release.
    impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library)) {
        reason = "FreeType could not start";
        return false;
    }
    if (!FcInit()) {
        reason = "fontconfig could not start";
        return false;
    }
    // The position in the two arrays is the face number used by Glyph: bit 0 is bold, bit 1 is
    // italic.
    const int weights[4] = {FC_WEIGHT_REGULAR, FC_WEIGHT_BOLD, FC_WEIGHT_REGULAR, FC_WEIGHT_BOLD};
    const int slants[4] = {FC_SLANT_ROMAN, FC_SLANT_ROMAN, FC_SLANT_OBLIQUE, FC_SLANT_OBLIQUE};
    const unsigned size = (unsigned)std::lround(pixelSize);
    files.clear();
    for (int i = 0; i < 4; i++) {
        const std::string file = find_face(family, weights[i], slants[i]);
        if (file.empty()) {
            reason = "the font \"" + family + "\" is not installed";
            return false;
        }
        if (FT_New_Face(impl->library, file.c_str(), 0, &impl->faces[i]) || FT_Set_Pixel_Sizes(impl->faces[i], 0, size)) {
            reason = "the font file " + file + " cannot be read";
            return false;
        }
        files.push_back(file);
    }
    // the cell: the hinted advance of "A" and the regular face's line height
    FT_Face regular = impl->faces[0];
    if (FT_Load_Char(regular, 'A', FT_LOAD_DEFAULT)) {
        reason = "the font has no glyph for \"A\"";
        return false;
    }
    // FreeType measures in 1/64 pixel and adding 32 rounds to the nearest: an advance of 614 gives
    // 646 >> 6 = 10 pixels. The minimum of 1 keeps the divisions by the cell size valid.
    cellWidth = std::max(1, (int)((regular->glyph->advance.x + 32) >> 6));
    cellHeight = std::max(1, (int)((regular->size->metrics.height + 32) >> 6));
    ascender = (int)((regular->size->metrics.ascender + 32) >> 6);

    atlas.assign((size_t)ATLAS_SIZE * ATLAS_SIZE, 0);
    slots.clear();
    // Slot 0 is filled solid below and slot 1 stays empty, so glyphs start at 2.
    nextSlot = 2;
    const Slot solid = SolidSlot();
    for (int y = 0; y < cellHeight; y++)
        std::fill_n(atlas.begin() + (size_t)(solid.y + y) * ATLAS_SIZE + solid.x, cellWidth, (uint8_t)255);
    mark_dirty(0, cellHeight);
    return true;
}

FontFaces::Slot FontFaces::slot_at(int index) const
{
    // Cells run left to right, then down. With cells 10 pixels wide a row holds 204, so index 205
    // is at x = 10, y = cellHeight.
    const int perRow = ATLAS_SIZE / cellWidth;
    return Slot{(index % perRow) * cellWidth, (index / perRow) * cellHeight};
}

void FontFaces::mark_dirty(int y0, int y1)
{
    // One range covers all changes, so it can take in unchanged rows between two changed cells.
    dirtyFirst = std::min(dirtyFirst, y0);
    dirtyLast = std::max(dirtyLast, y1);
}

std::pair<int, int> FontFaces::TakeDirtyRows()
{
    std::pair<int, int> rows(dirtyFirst, dirtyLast);
    // The reset state, first = ATLAS_SIZE and last = 0, means no change and is reported as an
    // empty range.
    if (rows.first >= rows.second) rows = {0, 0};
    dirtyFirst = ATLAS_SIZE;
    dirtyLast = 0;
    return rows;
}

FontFaces::Slot FontFaces::Glyph(int face, char32_t codePoint)
{
    face = std::clamp(face, 0, 3);
    auto found = slots.find({face, codePoint});
    if (found != slots.end()) return found->second;

    const int perRow = ATLAS_SIZE / cellWidth;
    // Only whole cells count: 10 by 20 pixels gives 204 * 102 = 20808 slots.
    const int capacity = perRow * (ATLAS_SIZE / cellHeight);
    // an exhausted atlas draws further new glyphs as empty cells (slot 1 stays empty)
    if (nextSlot >= capacity) return slot_at(1);
    const Slot slot = slot_at(nextSlot++);
    // Recorded before rendering, so a glyph that cannot be loaded keeps its empty cell and is not
    // tried again.
    slots[{face, codePoint}] = slot;

    FT_Face f = impl->faces[face];
    if (codePoint == U' ' || FT_Load_Char(f, codePoint, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) return slot;
    const FT_Bitmap& bitmap = f->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return slot;
    // The glyph placed in its cell at the pen position and the baseline. One that sticks out
    // (an underscore below the last row at some sizes, a wide italic) is moved into the cell, and
    // only cut where it is larger than the cell.
    auto into_cell = [](int offset, int size, int cell) { return size >= cell ? offset : std::clamp(offset, 0, cell - size); };
    const int left = into_cell(f->glyph->bitmap_left, (int)bitmap.width, cellWidth);
    // With a cell height of 18 and an ascender of 15, a 2-row underscore with bitmap_top -2 would
    // start at row 17; it is moved up to 16.
    const int top = into_cell(ascender - f->glyph->bitmap_top, (int)bitmap.rows, cellHeight);
    for (int row = 0; row < (int)bitmap.rows; row++) {
        const int y = top + row;
        if (y < 0 || y >= cellHeight) continue;
        const unsigned char* src = bitmap.buffer + (ptrdiff_t)row * bitmap.pitch;
        for (int col = 0; col < (int)bitmap.width; col++) {
            const int x = left + col;
            if (x < 0 || x >= cellWidth) continue;
            atlas[(size_t)(slot.y + y) * ATLAS_SIZE + slot.x + x] = src[col];
        }
    }
    mark_dirty(slot.y, slot.y + cellHeight);
    return slot;
}

} // namespace media
