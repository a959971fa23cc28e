#include <cctype>

#include "supermesh/SuperMesh.h"

// The four moving-mesh set-ups differ only in the directions they write, the wall they start
// from, the shift test's symmetry and threshold, and whether the strip is written before the
// room for the dipoles is checked (the Bloch set-up used to do that; every set-up now checks
// first, so a refused preparation leaves the strip as it was).
struct SuperMesh::MovingMeshVariant {
    const char* context;
    // (polar, azimuthal) in degrees of the left and right dipoles
    DBL2 left_angles, right_angles;
    // wall set-ups: the axes of the wall; empty for the skyrmion set-up
    const char* longitudinal;
    const char* transverse;
    bool antisymmetric;
    double threshold;
};

namespace {

const char* const DIPOLE_LEFT = "dip_left";
const char* const DIPOLE_RIGHT = "dip_right";

// base, or base followed by decimal digits: the names the set-ups give their dipole meshes
bool is_generated_dipole_name(const std::string& name, const std::string& base)
{
    if (name.compare(0, base.size(), base) != 0) return false;
    for (size_t i = base.size(); i < name.size(); i++)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// every side of the common part at least 1e-12 m: overlapping with non-zero volume
bool overlaps_with_volume(const Rect& a, const Rect& b)
{
    const Rect i = a.get_intersection(b);
    const DBL3 d = i.size();
    return !i.is_null() && d.x >= TOLERANCE_D && d.y >= TOLERANCE_D && d.z >= TOLERANCE_D;
}

// the rooms of the two dipoles, four strip lengths each beyond the strip's x ends
void dipole_rooms(const Rect& r, Rect& left, Rect& right)
{
    const double L = r.size().x;
    left = Rect(DBL3(r.s.x - 4 * L, r.s.y, r.s.z), DBL3(r.s.x, r.e.y, r.e.z));
    right = Rect(DBL3(r.e.x, r.s.y, r.s.z), DBL3(r.e.x + 4 * L, r.e.y, r.e.z));
}

} // namespace

ErrorRecord SuperMesh::MovingMeshRefusal(const std::string& meshName) const
{
    // A: a mesh with magnetisation dynamics
    MeshBase* strip = mesh_named(meshName);
    if (!strip) return ErrorRecord("no mesh named \"" + meshName + "\"").set_error(ERRCODE_INCORRECTNAME);
    if (!strip->MagneticComputationEnabled())
        return ErrorRecord(meshName + " has no computed magnetisation for a moving mesh").set_error(ERRCODE_INCORRECTNAME);

    // C: room for the dipoles
    Rect left, right;
    dipole_rooms(strip->GetMeshRect(), left, right);
    for (int i = 0; i < pMesh.size(); i++) {
        const Rect other = pMesh[i]->GetMeshRect();
        if (overlaps_with_volume(other, left) || overlaps_with_volume(other, right))
            return ErrorRecord(pMesh.get_key_from_index(i) + " lies where the dipoles at the ends of " + meshName +
                               " go (four lengths of it beyond each x end)")
                .set_error(ERRCODE_INCORRECTACTION);
    }
    return ErrorRecord();
}

ErrorRecord SuperMesh::prepare_moving_mesh(const std::string& meshName, const MovingMeshVariant& v)
{
    ErrorRecord error(v.context);

    // A, C: the mesh and the room for the dipoles
    if (ErrorRecord refused = MovingMeshRefusal(meshName)) {
        error = refused;
        return ErrorRecord(error);
    }
    MeshBase* strip = mesh_named(meshName);

    // B: unique dipole names, against the meshes present now
    auto unique_name = [this](const std::string& base) {
        std::string name = base;
        for (int k = 1; contains(name); k++) name = base + std::to_string(k);
        return name;
    };
    const std::string left_name = unique_name(DIPOLE_LEFT), right_name = unique_name(DIPOLE_RIGHT);

    const Rect r = strip->GetMeshRect();
    const double L = r.size().x;
    Rect left, right;
    dipole_rooms(r, left, right);

    // D: the dipole meshes, each step only while nothing failed
    error = AddMesh(left_name, MESHTYPE_DIPOLE, left);
    if (!error.error_code) error = SetMagAngle(left_name, v.left_angles.x, v.left_angles.y);
    if (!error.error_code) error = AddMesh(right_name, MESHTYPE_DIPOLE, right);
    if (!error.error_code) error = SetMagAngle(right_name, v.right_angles.x, v.right_angles.y);

    // E: the trigger on the strip, the shift test's symmetry and threshold
    SetMoveMeshTrigger(true, meshName);
    SetMoveMeshAntisymmetric(v.antisymmetric);
    SetMoveMeshThreshold(v.threshold);

    // F: the starting structure
    const DBL3 size = r.size();
    if (v.longitudinal) {
        // a wall spanning the strip, centred in it, with the end tenths along the dipoles
        (void)SetMagDomainWall(meshName, v.longitudinal, v.transverse, L, 0.0);
        strip->SetMagAngle(v.left_angles.x, v.left_angles.y, Rect(DBL3(), DBL3(0.1 * L, size.y, size.z)));
        strip->SetMagAngle(v.right_angles.x, v.right_angles.y, Rect(DBL3(0.9 * L, 0, 0), size));
    }
    else {
        // along +z with a Neel skyrmion of diameter half the width, centred, through the thickness
        strip->SetMagAngle(0.0, 0.0, Rect());
        strip->SetSkyrmion(-1, 1,
                           Rect(DBL3(0.5 * L - 0.25 * size.y, 0.25 * size.y, 0.0),
                                DBL3(0.5 * L + 0.25 * size.y, 0.75 * size.y, size.z)));
    }

    // G: the stray field through which the dipoles act
    if (!error.error_code) error = AddModule(superMeshHandle, MOD_STRAYFIELD);

    // H: rectangles scale together; magnetic cells touching a dipole follow it
    scale_rects = true;
    coupled_dipoles = true;
    CoupleToDipoles();

    // I
    if (!error.error_code) error = UpdateConfiguration(CONFIGCHANGE_MOVINGMESH);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::PrepareMovingMesh(std::string meshName)
{
    static const MovingMeshVariant v{"SuperMesh::PrepareMovingMesh", DBL2(90, 0), DBL2(90, 180), "x", "y", true, 0.25};
    return prepare_moving_mesh(meshName, v);
}

ErrorRecord SuperMesh::PrepareMovingMesh_Bloch(std::string meshName)
{
    static const MovingMeshVariant v{"SuperMesh::PrepareMovingMesh_Bloch", DBL2(0, 0), DBL2(180, 0), "z", "y", true, 0.25};
    return prepare_moving_mesh(meshName, v);
}

ErrorRecord SuperMesh::PrepareMovingMesh_Neel(std::string meshName)
{
    static const MovingMeshVariant v{"SuperMesh::PrepareMovingMesh_Neel", DBL2(0, 0), DBL2(180, 0), "z", "x", true, 0.25};
    return prepare_moving_mesh(meshName, v);
}

ErrorRecord SuperMesh::PrepareMovingMesh_Skyrmion(std::string meshName)
{
    // Both ends point along +z, so the shift test's sum over the two halves of the strip
    // vanishes for a centred skyrmion only with the symmetric form; the antisymmetric one would
    // keep shifting a skyrmion that has not moved.
    static const MovingMeshVariant v{"SuperMesh::PrepareMovingMesh_Skyrmion", DBL2(0, 0), DBL2(0, 0), nullptr, nullptr,
                                     false, 0.15};
    return prepare_moving_mesh(meshName, v);
}

void SuperMesh::ClearMovingMesh()
{
    // only the dipole meshes the set-ups made; a user's own meshes stay whatever their names
    std::vector<std::string> dipoles;
    for (int i = 0; i < pMesh.size(); i++) {
        const std::string name = pMesh.get_key_from_index(i);
        if (pMesh[i]->GetMeshType() == MESHTYPE_DIPOLE &&
            (is_generated_dipole_name(name, DIPOLE_LEFT) || is_generated_dipole_name(name, DIPOLE_RIGHT)))
            dipoles.push_back(name);
    }
    for (const std::string& name : dipoles) (void)DelMesh(name);

    SetMoveMeshTrigger(false, std::string());
    (void)DelModule(superMeshHandle, MOD_STRAYFIELD);

    scale_rects = false;
    coupled_dipoles = false;
    CoupleToDipoles();

    (void)UpdateConfiguration(CONFIGCHANGE_MOVINGMESH);
}
