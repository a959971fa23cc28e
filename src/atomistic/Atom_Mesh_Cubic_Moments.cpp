// Moment states of a simple-cubic atomistic mesh. Directions are given the present mu_s; the
// patterns that keep lengths keep each cell's own. Every setter works on the
// CPU copy of M1: with a GPU twin, M1 is copied from it first and back afterwards.

#include "atomistic/Atom_Mesh_Cubic.h"
#include "core/VEC_edit.h"
#include "core/VEC_shapes.h"
#include "meshes/MagMeshOps.h"

using magmesh::direction_value;

void Atom_Mesh_Cubic::SetMagAngle(double theta, double phi, Rect rect)
{
    const TwinMomentEdit edit(*this);
    if (!M1.linear_size()) return;
    const DBL3 value = direction_value(mu_s.current_value, theta, phi);
    if (rect.is_null()) M1.setnonempty(value);
    else M1.setrectnonempty(rect, value);
}

void Atom_Mesh_Cubic::SetMagAngle_Shape(double theta, double phi, std::vector<ShapeSpec> shapes)
{
    const TwinMomentEdit edit(*this);
    if (!M1.linear_size()) return;
    shape_setnonempty(M1, std::move(shapes), direction_value(mu_s.current_value, theta, phi));
}

void Atom_Mesh_Cubic::SetMagAngle_Object(double theta, double phi, DBL3 position)
{
    const TwinMomentEdit edit(*this);
    if (!M1.linear_size()) return;
    setobject_value(M1, direction_value(mu_s.current_value, theta, phi), position);
}

void Atom_Mesh_Cubic::SetMagFlower(int direction, DBL3 centre, double radius, double thickness)
{
    const TwinMomentEdit edit(*this);
    if (M1.linear_size()) set_flower(M1, direction, centre, radius, thickness);
}

void Atom_Mesh_Cubic::SetMagOnion(int direction, DBL3 centre, double radius1, double radius2, double thickness)
{
    const TwinMomentEdit edit(*this);
    if (M1.linear_size()) set_onion(M1, direction, centre, radius1, radius2, thickness);
}

void Atom_Mesh_Cubic::SetMagCrosstie(int direction, DBL3 centre, double radius, double thickness)
{
    const TwinMomentEdit edit(*this);
    if (M1.linear_size()) set_crosstie(M1, direction, centre, radius, thickness);
}

void Atom_Mesh_Cubic::SetInvertedMag(bool x, bool y, bool z)
{
    const TwinMomentEdit edit(*this);
    magmesh::invert_components(M1, nullptr, x, y, z);
}

// Only pairs of filled cells exchange their moments: the shape stays where it is, so no moment
// is moved into an empty cell and lost there.
void Atom_Mesh_Cubic::SetMirroredMag(std::string axis)
{
    const TwinMomentEdit edit(*this);
    magmesh::mirror_filled(M1, nullptr, axis);
}

void Atom_Mesh_Cubic::SetRandomMag(int seed)
{
    const TwinMomentEdit edit(*this);
    magmesh::set_random(M1, nullptr, seed, false);
}

void Atom_Mesh_Cubic::SetRandomXYMag(int seed)
{
    const TwinMomentEdit edit(*this);
    magmesh::set_random(M1, nullptr, seed, true);
}

void Atom_Mesh_Cubic::SetMagDomainWall(int longitudinal, int transverse, double width, double position)
{
    const TwinMomentEdit edit(*this);
    magmesh::set_domain_wall(M1, nullptr, longitudinal, transverse, width, position);
}

void Atom_Mesh_Cubic::SetSkyrmion(int orientation, int chirality, Rect skyrmion_rect)
{
    const TwinMomentEdit edit(*this);
    magmesh::set_skyrmion(M1, nullptr, orientation, chirality, skyrmion_rect, false);
}

void Atom_Mesh_Cubic::SetSkyrmionBloch(int orientation, int chirality, Rect skyrmion_rect)
{
    const TwinMomentEdit edit(*this);
    magmesh::set_skyrmion(M1, nullptr, orientation, chirality, skyrmion_rect, true);
}

void Atom_Mesh_Cubic::SetMagFromData(VEC<DBL3>& data, Rect dstRect)
{
    const TwinMomentEdit edit(*this);
    if (!M1.linear_size() || !data.resize(M1.n)) return;
    copy_region_and_shape_from(M1, data, dstRect);
}
