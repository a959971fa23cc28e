#include <cmath>

#include "core/VEC_edit.h"
#include "core/VEC_shapes.h"
#include "meshes/FMesh.h"
#include "meshes/MagMeshOps.h"

using magmesh::direction_value;

// Every setter below but SetMagAngle works on the CPU copy of M: with a GPU twin, M is copied
// from it first and back afterwards (GPU layer).

void FMesh::SetMagAngle(double theta, double phi, Rect rect)
{
    if (pMeshCUDA) {
        // written into the twin's M directly once the GPU layer exists
    }
    if (!M.linear_size()) return;
    const DBL3 value = direction_value(Ms.current_value, theta, phi);
    if (rect.is_null()) M.setnonempty(value);
    else M.setrectnonempty(rect, value);
}

void FMesh::SetMagAngle_Shape(double theta, double phi, std::vector<ShapeSpec> shapes)
{
    if (!M.linear_size()) return;
    shape_setnonempty(M, std::move(shapes), direction_value(Ms.current_value, theta, phi));
}

void FMesh::SetMagAngle_Object(double theta, double phi, DBL3 position)
{
    if (!M.linear_size()) return;
    setobject_value(M, direction_value(Ms.current_value, theta, phi), position);
}

void FMesh::SetMagFlower(int direction, DBL3 centre, double radius, double thickness)
{
    if (M.linear_size()) set_flower(M, direction, centre, radius, thickness);
}

void FMesh::SetMagOnion(int direction, DBL3 centre, double radius1, double radius2, double thickness)
{
    if (M.linear_size()) set_onion(M, direction, centre, radius1, radius2, thickness);
}

void FMesh::SetMagCrosstie(int direction, DBL3 centre, double radius, double thickness)
{
    if (M.linear_size()) set_crosstie(M, direction, centre, radius, thickness);
}

void FMesh::SetMagFromData(VEC<DBL3>& data, Rect dstRect)
{
    if (!M.linear_size()) return;
    if (!data.resize(M.n)) return;
    copy_region_and_shape_from(M, data, dstRect);
}
