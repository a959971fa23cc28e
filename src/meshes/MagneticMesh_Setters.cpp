/*
 * Writes magnetisation patterns into M and, for a kind with two sub-lattices, the opposite pattern
 * into M2. Each setter opens an edit guard, then either fills the cells itself from an angle, a
 * pattern direction or supplied data, or hands M and the possibly null M2 to a magmesh helper. The
 * guard spans the whole body, so both sub-lattices are written within one exchange with the GPU
 * twin.
 */
#include "core/VEC_edit.h"
#include "core/CellThreads.h"
#include "core/VEC_shapes.h"
#include "meshes/MagMeshOps.h"
#include "meshes/MagneticMesh.h"

using magmesh::direction_value;

// Every setter below works on the CPU copies of M (and M2): with a GPU twin, they are copied
// from it first and back afterwards. Directions are given the kind's pattern lengths; M2 always
// takes the antiparallel state of M.

void MagneticMesh::SetMagAngle(double theta, double phi, Rect rect)
{
    // The guard has to be a named local declared before the first return: its scope is what covers
    // the writes below, and a temporary would end on this very line.
    const TwinMagnetisationEdit edit(*this);
    if (!M.linear_size()) return;
    const DBL2 lengths = pattern_lengths();
    const DBL3 value = direction_value(lengths.x, theta, phi);
    VEC_VC<DBL3>* B = sublattice_B();
    if (rect.is_null()) {
        M.setnonempty(value);
        // Same angles, own length, opposite sign: for a direction along +z, M becomes (0, 0,
        // lengths.x) and M2 (0, 0, -lengths.y).
        if (B) B->setnonempty(-direction_value(lengths.y, theta, phi));
    }
    else {
        M.setrectnonempty(rect, value);
        if (B) B->setrectnonempty(rect, -direction_value(lengths.y, theta, phi));
    }
}

void MagneticMesh::SetMagAngle_Shape(double theta, double phi, std::vector<ShapeSpec> shapes)
{
    const TwinMagnetisationEdit edit(*this);
    if (!M.linear_size()) return;
    const DBL2 lengths = pattern_lengths();
    if (VEC_VC<DBL3>* B = sublattice_B()) {
        // M gets a copy of the shapes because M2 still needs them; only the last use may move the
        // vector, so these two calls can't simply be swapped.
        shape_setnonempty(M, shapes, direction_value(lengths.x, theta, phi));
        shape_setnonempty(*B, std::move(shapes), -direction_value(lengths.y, theta, phi));
    }
    else shape_setnonempty(M, std::move(shapes), direction_value(lengths.x, theta, phi));
}

void MagneticMesh::SetMagAngle_Object(double theta, double phi, DBL3 position)
{
    const TwinMagnetisationEdit edit(*this);
    if (!M.linear_size()) return;
    const DBL2 lengths = pattern_lengths();
    setobject_value(M, direction_value(lengths.x, theta, phi), position);
    // The same position is used for both sub-lattices, so M2 changes at the matching object.
    if (VEC_VC<DBL3>* B = sublattice_B()) setobject_value(*B, -direction_value(lengths.y, theta, phi), position);
}

void MagneticMesh::SetMagFlower(int direction, DBL3 centre, double radius, double thickness)
{
    const TwinMagnetisationEdit edit(*this);
    if (!M.linear_size()) return;
    set_flower(M, direction, centre, radius, thickness);
    // No length is passed, unlike in the angle setters; the antiparallel state comes from the sign
    // of the direction alone, so direction 1 for M means -1 for M2. The onion and crosstie setters
    // do the same.
    if (VEC_VC<DBL3>* B = sublattice_B()) set_flower(*B, -direction, centre, radius, thickness);
}

void MagneticMesh::SetMagOnion(int direction, DBL3 centre, double radius1, double radius2, double thickness)
{
    const TwinMagnetisationEdit edit(*this);
    if (!M.linear_size()) return;
    set_onion(M, direction, centre, radius1, radius2, thickness);
    if (VEC_VC<DBL3>* B = sublattice_B()) set_onion(*B, -direction, centre, radius1, radius2, thickness);
}

void MagneticMesh::SetMagCrosstie(int direction, DBL3 centre, double radius, double thickness)
{
    const TwinMagnetisationEdit edit(*this);
    if (!M.linear_size()) return;
    set_crosstie(M, direction, centre, radius, thickness);
    if (VEC_VC<DBL3>* B = sublattice_B()) set_crosstie(*B, -direction, centre, radius, thickness);
}

void MagneticMesh::SetInvertedMag(bool x, bool y, bool z)
{
    const TwinMagnetisationEdit edit(*this);
    // There is no size check here: the helper gets M as it stands, and a null second argument when
    // the kind has one sub-lattice.
    magmesh::invert_components(M, sublattice_B(), x, y, z);
}

void MagneticMesh::SetMirroredMag(std::string axis)
{
    const TwinMagnetisationEdit edit(*this);
    magmesh::mirror_filled(M, sublattice_B(), axis);
}

void MagneticMesh::SetRandomMag(int seed)
{
    const TwinMagnetisationEdit edit(*this);
    magmesh::set_random(M, sublattice_B(), seed, false);
}

void MagneticMesh::SetRandomXYMag(int seed)
{
    const TwinMagnetisationEdit edit(*this);
    // The final flag is the only difference from SetRandomMag.
    magmesh::set_random(M, sublattice_B(), seed, true);
}

void MagneticMesh::SetMagDomainWall(int longitudinal, int transverse, double width, double position)
{
    const TwinMagnetisationEdit edit(*this);
    magmesh::set_domain_wall(M, sublattice_B(), longitudinal, transverse, width, position);
}

void MagneticMesh::SetSkyrmion(int orientation, int chirality, Rect skyrmion_rect)
{
    const TwinMagnetisationEdit edit(*this);
    magmesh::set_skyrmion(M, sublattice_B(), orientation, chirality, skyrmion_rect, false);
}

void MagneticMesh::SetSkyrmionBloch(int orientation, int chirality, Rect skyrmion_rect)
{
    const TwinMagnetisationEdit edit(*this);
    // Shares its helper with SetSkyrmion; only the final flag differs.
    magmesh::set_skyrmion(M, sublattice_B(), orientation, chirality, skyrmion_rect, true);
}

void MagneticMesh::SetMagFromData(VEC<DBL3>& data, Rect dstRect)
{
    const TwinMagnetisationEdit edit(*this);
    if (!M.linear_size()) return;
    // The caller's array itself is brought to the cell counts of M, so that its indices cover the
    // same grid; if that fails, M and M2 are left as they were.
    if (!data.resize(M.n)) return;
    // M has to be filled before the negation below, while data still holds the original signs.
    copy_region_and_shape_from(M, data, dstRect);
    VEC_VC<DBL3>* B = sublattice_B();
    if (!B) return;
    // M2 takes the negated data; the caller's array comes back unchanged
    const int N = (int)data.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    // A cell holding (1, -2, 0) becomes (-1, 2, 0) for the copy into M2. Each iteration touches
    // only its own cell, so the threads need no locking.
    for (int idx = 0; idx < N; idx++) data[idx] = -data[idx];
    copy_region_and_shape_from(*B, data, dstRect);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    // Negating a floating-point value is exact, so this second pass restores the values without
    // rounding error.
    for (int idx = 0; idx < N; idx++) data[idx] = -data[idx];
}
