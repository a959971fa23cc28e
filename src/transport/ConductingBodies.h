#pragma once

// The conducting bodies of the transport meshes: the sets of electric cells a current can pass
// between. Two non-empty cells of one mesh are of one body when they are neighbours (across a
// periodic boundary as well); two cells of meshes whose rectangles touch over an area when their
// faces on the contact plane overlap over an area, whole or in part (the geometry alone: a
// coupling the solver makes lies within it). A mesh that does not conduct joins no other mesh:
// its cells make bodies of their own. A current flows through the electrodes only along a body
// that holds two of them at different potentials.

#include <cstddef>
#include <vector>

#include "core/VEC_VC.h"

class ConductingBodies {
public:
    // The bodies of the grids (V of each mesh, with its flags; null or without flags: no cells)
    // and whether each mesh conducts.
    void build(const std::vector<const VEC_VC<double>*>& grids, const std::vector<char>& conducting);
    void clear();

    // the body of cell idx of mesh m: -1 for an empty cell, or one outside the grids built
    int body(std::size_t m, int idx) const
    {
        if (m + 1 >= offset.size()) return -1;
        const std::size_t g = offset[m] + static_cast<std::size_t>(idx);
        return idx >= 0 && g < offset[m + 1] ? label[g] : -1;
    }
    int count() const { return static_cast<int>(body_conducts.size()); }
    // the body's cells belong to a mesh that conducts
    bool conducts(int b) const { return b >= 0 && b < count() && body_conducts[b]; }

private:
    // first cell of each mesh in the joint numbering, and the end
    std::vector<std::size_t> offset;
    // the body of every cell (-1: empty)
    std::vector<int> label;
    std::vector<char> body_conducts;
};
