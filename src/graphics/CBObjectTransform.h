#pragma once

// CBObjectTransform: one display object of the 3D mesh view (one per displayed cell): where it
// stands, how large it is, which way it is turned and in which colour it is drawn. Its world
// matrix is rotation x scaling x translation (row vectors).
//
// RecordGrid: the records of one displayed grid, cell (i, j, k) at i + n.x (j + n.y k), with the
// grid's cell size and rectangle.

#include <cstddef>
#include <new>
#include <vector>

#include "core/Rect.h"
#include "core/VAL.h"
#include "graphics/Mat4.h"

struct CBObjectTransform {
    Mat4 rotation;
    Mat4 scaling = Mat4::scaling(0.0f, 0.0f, 0.0f);
    Mat4 translation;
    FLT4 colour = FLT4(0.0f, 0.0f, 0.0f, 1.0f);
    double alpha = 1.0;
    double value = 0.0;
    DBL3 position;
    bool skipRender = false;

    CBObjectTransform() = default;
    CBObjectTransform(const CBObjectTransform&) = default;
    // every field but skipRender, which stays as the target had it
    CBObjectTransform& operator=(const CBObjectTransform& o)
    {
        rotation = o.rotation;
        scaling = o.scaling;
        translation = o.translation;
        colour = o.colour;
        alpha = o.alpha;
        value = o.value;
        position = o.position;
        return *this;
    }

    Mat4 world() const { return rotation * scaling * translation; }
};

struct RecordGrid {
    DBL3 h;
    Rect rect;
    SZ3 n;
    std::vector<CBObjectTransform> records;

    RecordGrid() = default;
    RecordGrid(const RecordGrid&) = default;
    // a full copy, the records' skipRender flags included
    RecordGrid& operator=(const RecordGrid& o)
    {
        if (this == &o) return *this;
        h = o.h;
        rect = o.rect;
        n = o.n;
        records.clear();
        records.insert(records.end(), o.records.begin(), o.records.end());
        return *this;
    }

    size_t linear_size() const { return records.size(); }
    CBObjectTransform& operator[](size_t i) { return records[i]; }
    const CBObjectTransform& operator[](size_t i) const { return records[i]; }

    // Cell size, rectangle and cell counts; each record default when reset or newly made. False
    // (and no cells) when the storage cannot be had.
    bool size_to(const DBL3& h_, const Rect& rect_, const SZ3& n_, bool reset)
    {
        const size_t count = (size_t)n_.x * n_.y * n_.z;
        try {
            if (reset && records.size() != count) {
                records.clear();
                records.resize(count);
            }
            else records.resize(count);
        }
        catch (const std::bad_alloc&) {
            clear();
            return false;
        }
        h = h_;
        rect = rect_;
        n = n_;
        return true;
    }
    // no cells, storage released
    void clear()
    {
        std::vector<CBObjectTransform>().swap(records);
        n = SZ3();
    }
};
