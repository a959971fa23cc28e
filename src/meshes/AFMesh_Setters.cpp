#include "core/VEC_edit.h"
#include "core/VEC_shapes.h"
#include "meshes/AFMesh.h"
#include "meshes/MagMeshOps.h"
#include "core/CellThreads.h"

using magmesh::direction_value;

// Every setter below but SetMagAngle works on the CPU copies of M and M2: with a GPU twin, both
// are copied from it first and back afterwards (GPU layer). Values are set with Ms_AFM at 0 K;
// M2 always takes the antiparallel state of M.

void AFMesh::SetMagAngle(double theta, double phi, Rect rect)
{
    if (pMeshCUDA) {
        // written into the twin's M and M2 directly once the GPU layer exists
    }
    if (!M.linear_size()) return;
    const DBL2 Ms0 = Ms_AFM.get(0.0);
    const DBL3 value = direction_value(Ms0.x, theta, phi), value2 = -direction_value(Ms0.y, theta, phi);
    if (rect.is_null()) {
        M.setnonempty(value);
        M2.setnonempty(value2);
    }
    else {
        M.setrectnonempty(rect, value);
        M2.setrectnonempty(rect, value2);
    }
}

void AFMesh::SetMagAngle_Shape(double theta, double phi, std::vector<ShapeSpec> shapes)
{
    if (!M.linear_size()) return;
    const DBL2 Ms0 = Ms_AFM.get(0.0);
    shape_setnonempty(M, shapes, direction_value(Ms0.x, theta, phi));
    shape_setnonempty(M2, std::move(shapes), -direction_value(Ms0.y, theta, phi));
}

void AFMesh::SetMagAngle_Object(double theta, double phi, DBL3 position)
{
    if (!M.linear_size()) return;
    const DBL2 Ms0 = Ms_AFM.get(0.0);
    setobject_value(M, direction_value(Ms0.x, theta, phi), position);
    setobject_value(M2, -direction_value(Ms0.y, theta, phi), position);
}

void AFMesh::SetMagFlower(int direction, DBL3 centre, double radius, double thickness)
{
    if (!M.linear_size()) return;
    set_flower(M, direction, centre, radius, thickness);
    set_flower(M2, -direction, centre, radius, thickness);
}

void AFMesh::SetMagOnion(int direction, DBL3 centre, double radius1, double radius2, double thickness)
{
    if (!M.linear_size()) return;
    set_onion(M, direction, centre, radius1, radius2, thickness);
    set_onion(M2, -direction, centre, radius1, radius2, thickness);
}

void AFMesh::SetMagCrosstie(int direction, DBL3 centre, double radius, double thickness)
{
    if (!M.linear_size()) return;
    set_crosstie(M, direction, centre, radius, thickness);
    set_crosstie(M2, -direction, centre, radius, thickness);
}

void AFMesh::SetInvertedMag(bool x, bool y, bool z) { magmesh::invert_components(M, &M2, x, y, z); }

void AFMesh::SetMirroredMag(std::string axis) { magmesh::mirror_filled(M, &M2, axis); }

void AFMesh::SetRandomMag(int seed) { magmesh::set_random(M, &M2, seed, false); }

void AFMesh::SetRandomXYMag(int seed) { magmesh::set_random(M, &M2, seed, true); }

void AFMesh::SetMagDomainWall(int longitudinal, int transverse, double width, double position)
{
    magmesh::set_domain_wall(M, &M2, longitudinal, transverse, width, position);
}

void AFMesh::SetSkyrmion(int orientation, int chirality, Rect skyrmion_rect)
{
    magmesh::set_skyrmion(M, &M2, orientation, chirality, skyrmion_rect, false);
}

void AFMesh::SetSkyrmionBloch(int orientation, int chirality, Rect skyrmion_rect)
{
    magmesh::set_skyrmion(M, &M2, orientation, chirality, skyrmion_rect, true);
}

void AFMesh::SetMagFromData(VEC<DBL3>& data, Rect dstRect)
{
    if (!M.linear_size()) return;
    if (!data.resize(M.n)) return;
    copy_region_and_shape_from(M, data, dstRect);
    // M2 takes the negated data; the caller's array comes back unchanged
    const int N = (int)data.linear_size();
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) data[idx] = -data[idx];
    copy_region_and_shape_from(M2, data, dstRect);
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(N))
    for (int idx = 0; idx < N; idx++) data[idx] = -data[idx];
}
