/*
 * Applies magnetisation patterns, a field or a stress to one named mesh or, where allowed, to all
 * of them. Each method resolves the name to target meshes, makes its own argument tests if it has
 * them, and then calls the mesh operation. Patterns run inside set_magnetisation_outside_step,
 * directly or through SUPERMESH_SETUP. The uniform-angle methods go on to UpdateConfiguration,
 * while SetField and SetUniformStress clear fields_stand themselves. The refusals made here come
 * before a mesh is changed.
 */
#include "modules/MElastic.h"
#include "modules/ZeemanBase.h"
#include "supermesh/SuperMesh.h"

namespace {

// a >= b and a <= b within the tolerance of rectangles
bool geq(double a, double b) { return a - b > -1e-12; }
// The tolerance lets a rectangle flush with a mesh face pass despite rounding: an end 5e-13 beyond
// the size is accepted, one 2e-12 beyond it is not.
bool leq(double a, double b) { return a - b < 1e-12; }

// The magnitude is the axis (1 to 3 for x to z) and the sign its direction, which leaves 0 free to
// mean unknown text. The match is exact: "X" or "+x" gives 0.
int axis_code(const std::string& text)
{
    if (text == "-z") return -3;
    if (text == "-y") return -2;
    if (text == "-x") return -1;
    if (text == "x") return 1;
    if (text == "y") return 2;
    if (text == "z") return 3;
    return 0;
}

// The square of a skyrmion (width the diameter, centred on the position, through the mesh
// thickness); false when it leaves the mesh.
bool skyrmion_square(const DBL3& size, double diameter, DBL2 position, Rect& sky)
{
    const double r = diameter / 2;
    // Coordinates are relative to the mesh's own corner. A diameter of 40e-9 at x = 50e-9 spans
    // 30e-9 to 70e-9 and fits a mesh 100e-9 long; at x = 10e-9 it would start at -10e-9 and be
    // refused. In z the square takes the full thickness, so only x and y need a test.
    sky = Rect(DBL3(position.x - r, position.y - r, 0.0), DBL3(position.x + r, position.y + r, size.z));
    return geq(sky.s.x, 0) && geq(sky.s.y, 0) && leq(sky.e.x, size.x) && leq(sky.e.y, size.y);
}

} // namespace

// The frame every set-up shares: resolve the meshes (empty name: all, when allowed), call the
// mesh operation on each in the frame of a magnetisation set outside a step, and announce
// uniform-direction changes once.
#define SUPERMESH_SETUP(context, all_or_one, message, call)                                            \
    ErrorRecord error(context);                                                                        \
    std::vector<MeshBase*> targets;                                                                    \
    if (!resolve_meshes(meshName, all_or_one, targets, error)) return ErrorRecord(error);                           \
    set_magnetisation_outside_step([&] {                                                               \
        for (MeshBase* mesh : targets) mesh->call;                                                     \
    });                                                                                                \
    if (message) error = UpdateConfiguration(CONFIGCHANGE_MAGNETISATION);                              \
    return ErrorRecord(error)

ErrorRecord SuperMesh::SetMagAngle(std::string meshName, double polar, double azimuthal)
{
    // The macro declares error and targets, reads the parameter by the name meshName and ends in a
    // return, so it has to be the whole body of a method. The first flag lets an empty name stand
    // for all meshes; the second asks for the configuration update.
    SUPERMESH_SETUP("SuperMesh::SetMagAngle", true, true, SetMagAngle(polar, azimuthal, Rect()));
}

ErrorRecord SuperMesh::SetMagAngle_Rect(std::string meshName, double polar, double azimuthal, Rect rectangle)
{
    ErrorRecord error("SuperMesh::SetMagAngle_Rect");
    std::vector<MeshBase*> targets;
    if (!resolve_meshes(meshName, false, targets, error)) return ErrorRecord(error);
    const DBL3 size = targets[0]->GetMeshDimensions();
    // The start is compared only with zero and the end only with the size, which covers the whole
    // rectangle as long as its start does not lie beyond its end.
    const bool inside = geq(rectangle.s.x, 0) && geq(rectangle.s.y, 0) && geq(rectangle.s.z, 0) &&
                        leq(rectangle.e.x, size.x) && leq(rectangle.e.y, size.y) && leq(rectangle.e.z, size.z);
    if (!inside) return error.set_error(ERRCODE_OUTOFBOUNDS);
    set_magnetisation_outside_step([&] { targets[0]->SetMagAngle(polar, azimuthal, rectangle); });
    // The result of the update replaces the record, so a failure there reaches the caller although
    // the magnetisation is already set.
    error = UpdateConfiguration(CONFIGCHANGE_MAGNETISATION);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetMagAngle_Shape(std::string meshName, double polar, double azimuthal, std::vector<ShapeSpec> shapes)
{
    SUPERMESH_SETUP("SuperMesh::SetMagAngle_Shape", true, true, SetMagAngle_Shape(polar, azimuthal, shapes));
}

ErrorRecord SuperMesh::SetMagAngle_Object(std::string meshName, double polar, double azimuthal, DBL3 position)
{
    SUPERMESH_SETUP("SuperMesh::SetMagAngle_Object", true, true, SetMagAngle_Object(polar, azimuthal, position));
}

ErrorRecord SuperMesh::SetMagFlower(std::string meshName, int direction, DBL3 centre, double radius, double thickness)
{
    // From here to SetRandomXYMag both flags are false: an empty name is not widened to all
    // meshes, and no CONFIGCHANGE_MAGNETISATION update follows.
    SUPERMESH_SETUP("SuperMesh::SetMagFlower", false, false, SetMagFlower(direction, centre, radius, thickness));
}

ErrorRecord SuperMesh::SetMagOnion(std::string meshName, int direction, DBL3 centre, double radius1, double radius2,
                                   double thickness)
{
    SUPERMESH_SETUP("SuperMesh::SetMagOnion", false, false, SetMagOnion(direction, centre, radius1, radius2, thickness));
}

ErrorRecord SuperMesh::SetMagCrosstie(std::string meshName, int direction, DBL3 centre, double radius, double thickness)
{
    SUPERMESH_SETUP("SuperMesh::SetMagCrosstie", false, false, SetMagCrosstie(direction, centre, radius, thickness));
}

ErrorRecord SuperMesh::SetInvertedMag(std::string meshName, bool x, bool y, bool z)
{
    SUPERMESH_SETUP("SuperMesh::SetInvertedMag", false, false, SetInvertedMag(x, y, z));
}

ErrorRecord SuperMesh::SetMirroredMag(std::string meshName, std::string axis)
{
    SUPERMESH_SETUP("SuperMesh::SetMirroredMag", false, false, SetMirroredMag(axis));
}

ErrorRecord SuperMesh::SetRandomMag(std::string meshName, int seed)
{
    SUPERMESH_SETUP("SuperMesh::SetRandomMag", false, false, SetRandomMag(seed));
}

ErrorRecord SuperMesh::SetRandomXYMag(std::string meshName, int seed)
{
    SUPERMESH_SETUP("SuperMesh::SetRandomXYMag", false, false, SetRandomXYMag(seed));
}

ErrorRecord SuperMesh::SetMagDomainWall(std::string meshName, std::string longitudinal, std::string transverse, double width,
                                        double position)
{
    ErrorRecord error("SuperMesh::SetMagDomainWall");
    std::vector<MeshBase*> targets;
    if (!resolve_meshes(meshName, false, targets, error)) return ErrorRecord(error);
    const int lcode = axis_code(longitudinal), tcode = axis_code(transverse);
    // Both axes are decoded before the mesh is touched; text that axis_code does not know is
    // reported with the same code as a wrong name.
    if (!lcode || !tcode) return error.set_error(ERRCODE_INCORRECTNAME);
    set_magnetisation_outside_step([&] { targets[0]->SetMagDomainWall(lcode, tcode, width, position); });
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetSkyrmion(std::string meshName, int core, int chirality, double diameter, DBL2 position)
{
    ErrorRecord error("SuperMesh::SetSkyrmion");
    std::vector<MeshBase*> targets;
    if (!resolve_meshes(meshName, false, targets, error)) return ErrorRecord(error);
    Rect sky;
    // This call also fills sky, which the mesh operation needs, so it cannot be dropped as a mere
    // test.
    if (!skyrmion_square(targets[0]->GetMeshDimensions(), diameter, position, sky)) return error.set_error(ERRCODE_OUTOFBOUNDS);
    set_magnetisation_outside_step([&] { targets[0]->SetSkyrmion(core, chirality, sky); });
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetSkyrmionBloch(std::string meshName, int core, int chirality, double diameter, DBL2 position)
{
    ErrorRecord error("SuperMesh::SetSkyrmionBloch");
    std::vector<MeshBase*> targets;
    if (!resolve_meshes(meshName, false, targets, error)) return ErrorRecord(error);
    Rect sky;
    if (!skyrmion_square(targets[0]->GetMeshDimensions(), diameter, position, sky)) return error.set_error(ERRCODE_OUTOFBOUNDS);
    set_magnetisation_outside_step([&] { targets[0]->SetSkyrmionBloch(core, chirality, sky); });
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetField(std::string meshName, DBL3 field)
{
    ErrorRecord error("SuperMesh::SetField");
    std::vector<MeshBase*> targets;
    if (!resolve_meshes(meshName, true, targets, error)) return ErrorRecord(error);
    for (MeshBase* mesh : targets)
        for (int i = 0; i < mesh->pMod.size(); i++)
            if (ZeemanBase* zeeman = dynamic_cast<ZeemanBase*>(mesh->pMod[i])) {
                zeeman->SetField(field);
                // Only the first module derived from ZeemanBase takes the field; a mesh without
                // one is passed over and no error is set.
                break;
            }
    // the fields held are of the field before: a read computes them again
    fields_stand = false;
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::SetUniformStress(std::string meshName, DBL3 stress)
{
    ErrorRecord error("SuperMesh::SetUniformStress");
    std::vector<MeshBase*> targets;
    if (!resolve_meshes(meshName, true, targets, error)) return ErrorRecord(error);
    // the first magneto-elastic module of each mesh takes it (and its twin the strain); a mesh
    // without one is passed over
    for (MeshBase* mesh : targets) mesh->CallOnModuleOfType(&MElastic::SetUniformStress, stress);
    // UpdateConfiguration would clear this flag, but it is not called here; left set, it would let
    // fields computed under the former stress pass as current.
    fields_stand = false;
    return ErrorRecord(error);
}
