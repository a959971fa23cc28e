/*
 * Changes the rectangles and the geometry of meshes: resizing and moving them, cutting and filling
 * regions, roughening sides and generating grains. Each operation finds its mesh by name, checks
 * the arguments it can judge itself and leaves the work to the mesh or its roughness module,
 * returning their error record. Resizing is the involved case: the rectangle is snapped to a grid,
 * and with scale_rects set every other mesh is moved and stretched along with the named one. A
 * caller's callback is told of each rectangle that changed, and a failure for lack of memory puts
 * back the meshes already resized.
 */
#include <cmath>
#include <utility>
#include <vector>

#include "meshes/Mesh.h"
#include "modules/Roughness.h"
#include "supermesh/SuperMesh.h"

namespace {

// mesh rectangles lie on a grid of 0.05 nm
constexpr double RECT_SNAP = 5e-11;

// Rounds to the nearest multiple of the step: 1.23 nm is 24.6 steps, which rounds to 25 and gives
// 1.25 nm. Halves round away from zero.
double snap_coordinate(double c) { return std::round(c * (1.0 / RECT_SNAP)) * RECT_SNAP; }

// Each coordinate is rounded on its own, without regard to the extent, so two rectangles with an
// equal face coordinate still share that face after snapping.
Rect snapped(const Rect& r)
{
    return Rect(DBL3(snap_coordinate(r.s.x), snap_coordinate(r.s.y), snap_coordinate(r.s.z)),
                DBL3(snap_coordinate(r.e.x), snap_coordinate(r.e.y), snap_coordinate(r.e.z)));
}

// The match is exact: an empty text, "+x" or "X" is refused.
bool valid_side(const std::string& side)
{
    return side == "x" || side == "y" || side == "z" || side == "-x" || side == "-y" || side == "-z";
}

// the first module of the mesh that is a roughness module (or derived from one)
Roughness* first_roughness(MeshBase& mesh)
{
    for (int i = 0; i < mesh.pMod.size(); i++)
        if (Roughness* r = dynamic_cast<Roughness*>(mesh.pMod[i])) return r;
    return nullptr;
}

} // namespace

// A mesh rectangle must have finite corners and every extent at least 1e-12 m, as the meshes
// themselves require: a flat, line-like, empty or reversed rectangle has no cells to size.
bool SuperMesh::MeshRectAcceptable(const Rect& r)
{
    // The extent test is written as a negated comparison, so a reversed rectangle, whose
    // difference is negative, fails it in the same way as a flat one.
    const double s[3] = {r.s.x, r.s.y, r.s.z}, e[3] = {r.e.x, r.e.y, r.e.z};
    for (int a = 0; a < 3; a++)
        if (!std::isfinite(s[a]) || !std::isfinite(e[a]) || !(e[a] - s[a] >= TOLERANCE_D)) return false;
    return true;
}

// Without scale_rects only the named mesh changes. With it, the map that takes the named mesh's
// old rectangle to the new one is applied to all the others, so their relative layout is kept up
// to snapping.
ErrorRecord SuperMesh::SetMeshRect(std::string meshName, Rect meshRect, RectChangeCallback on_rect_changed)
{
    ErrorRecord error("SuperMesh::SetMeshRect");
    MeshBase* named = mesh_named(meshName);
    if (!named) return error.set_error(ERRCODE_INCORRECTNAME);
    if (!MeshRectAcceptable(meshRect)) return error.set_error(ERRCODE_INCORRECTVALUE);

    // For example, an extent from 0 to 0.02 nm passes the first test, but 0.02 nm is 0.4 of a step
    // and rounds to 0, leaving a flat rectangle that the second test refuses.
    const Rect target = snapped(meshRect);
    // snapping can collapse an extent below the grid step
    if (!MeshRectAcceptable(target)) return error.set_error(ERRCODE_INCORRECTVALUE);

    // The callback is optional, so it is tested before each use. It receives the rectangle from
    // before the change; the new one can be read from the mesh.
    auto changed = [&](const std::string& name, const Rect& old_rect) {
        if (on_rect_changed) on_rect_changed(name, old_rect);
    };

    if (!scale_rects) {
        // The old rectangle has to be read before SetMeshRect replaces it, since the callback
        // needs it.
        const Rect old_rect = named->GetMeshRect();
        error = named->SetMeshRect(target, true);
        if (!error.error_code) changed(meshName, old_rect);
        return ErrorRecord(error);
    }

    // every mesh keeps its place relative to the named one, stretched by the same factors
    const Rect old_named = named->GetMeshRect();
    const DBL3 L_old = old_named.size(), L_new = target.size();
    // a mesh always has positive extents, so the factors exist
    if (!(L_old.x > 0.0 && L_old.y > 0.0 && L_old.z > 0.0)) return error.set_error(ERRCODE_INCORRECTVALUE);
    // These divisions rely on the test above: a zero extent in the old rectangle would give an
    // infinite or undefined factor.
    const DBL3 k(L_new.x / L_old.x, L_new.y / L_old.y, L_new.z / L_old.z);
    const DBL3 so = old_named.s, d = target.s - old_named.s;
    // Scales about the old start corner, then shifts. If the named mesh goes from 0..100 nm to
    // 50..250 nm, k is 2 and d is 50 nm, so a neighbour at 100..150 nm lands at 250..350 nm and
    // still touches it.
    auto map = [&](const DBL3& p) {
        return DBL3((p.x - so.x) * k.x + so.x + d.x, (p.y - so.y) * k.y + so.y + d.y, (p.z - so.z) * k.z + so.z + d.z);
    };

    // the meshes already resized, with their rectangles before
    std::vector<std::pair<int, Rect>> resized;
    for (int i = 0; i < pMesh.size(); i++) {
        MeshBase* mesh = pMesh[i];
        const std::string name = pMesh.get_key_from_index(i);
        const Rect old_rect = mesh->GetMeshRect();
        // The named mesh takes target directly instead of going through the map, so rounding in
        // the arithmetic cannot move it off the rectangle that was checked.
        const Rect new_rect = (mesh == named) ? target : snapped(Rect(map(old_rect.s), map(old_rect.e)));
        error = mesh->SetMeshRect(new_rect, true);
        if (error.error_code == ERRCODE_OUTOFMEMORY || error.error_code == ERRCODE_OUTOFGPUMEMORY) {
            // a mesh refused for its memory (nothing of it changed): the meshes resized before
            // it take their rectangles back, so that the set-up stays as it was
            for (auto it = resized.rbegin(); it != resized.rend(); ++it) {
                // The rectangle being undone is read first, because to the callback it is now the
                // old one. A listener that followed the resize is thus told of the way back as
                // well.
                const Rect now = pMesh[it->first]->GetMeshRect();
                if (!pMesh[it->first]->SetMeshRect(it->second, true).error_code) changed(pMesh.get_key_from_index(it->first), now);
            }
            return ErrorRecord(error);
        }
        if (error.error_code) return ErrorRecord(error);
        // Recorded only after the resize succeeded, so the list never contains the mesh that
        // failed. The index is kept because both the mesh and its name are looked up from it.
        resized.emplace_back(i, old_rect);
        changed(name, old_rect);
    }
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::copy_mesh_data(std::string sourceName, std::string destinationName)
{
    ErrorRecord error("SuperMesh::copy_mesh_data");
    MeshBase* source = mesh_named(sourceName);
    MeshBase* destination = mesh_named(destinationName);
    if (!source || !destination) return error.set_error(ERRCODE_INCORRECTNAME);
    // the copied magnetisation is set outside a step
    error = set_magnetisation_outside_step([&] { return destination->copy_mesh_data(*source); });
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::delrect(std::string meshName, Rect rectangle)
{
    ErrorRecord error("SuperMesh::delrect");
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh) return error.set_error(ERRCODE_INCORRECTNAME);
    error = mesh->delrect(rectangle);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::setrect(std::string meshName, Rect rectangle)
{
    ErrorRecord error("SuperMesh::setrect");
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh) return error.set_error(ERRCODE_INCORRECTNAME);
    error = mesh->setrect(rectangle);
    return ErrorRecord(error);
}

// Fills the mesh again by calling setrect with the mesh's own whole rectangle, so it follows the
// same path as a partial fill.
ErrorRecord SuperMesh::resetrect(std::string meshName)
{
    ErrorRecord error("SuperMesh::resetrect");
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh) return error.set_error(ERRCODE_INCORRECTNAME);
    error = mesh->setrect(mesh->whole_mesh_rect());
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::RoughenMeshSides(std::string meshName, std::string side, double depth, int seed)
{
    ErrorRecord error("SuperMesh::RoughenMeshSides");
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh) return error.set_error(ERRCODE_INCORRECTNAME);
    // Writing the test as !(depth > 0.0) also refuses a depth that is not a number, which depth <=
    // 0.0 would let through. Seeds start at 1.
    if (!valid_side(side) || !(depth > 0.0) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = mesh->RoughenMeshSides(side, depth, seed);
    return ErrorRecord(error);
}

// Depth, spacing and seed are checked here, while the sides text goes to the mesh as it is,
// without valid_side.
ErrorRecord SuperMesh::RoughenMeshSurfaces_Jagged(std::string meshName, double depth, double spacing, int seed,
                                                  std::string sides)
{
    ErrorRecord error("SuperMesh::RoughenMeshSurfaces_Jagged");
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh) return error.set_error(ERRCODE_INCORRECTNAME);
    if (!(depth > 0.0) || !(spacing > 0.0) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = mesh->RoughenMeshSurfaces_Jagged(depth, spacing, seed, sides);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::GenerateGrains2D(std::string meshName, double spacing, int seed)
{
    ErrorRecord error("SuperMesh::GenerateGrains2D");
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh) return error.set_error(ERRCODE_INCORRECTNAME);
    if (!(spacing > 0.0) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = mesh->GenerateGrains2D(spacing, seed);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::GenerateGrains3D(std::string meshName, double spacing, int seed)
{
    ErrorRecord error("SuperMesh::GenerateGrains3D");
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh) return error.set_error(ERRCODE_INCORRECTNAME);
    if (!(spacing > 0.0) || seed < 1) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = mesh->GenerateGrains3D(spacing, seed);
    return ErrorRecord(error);
}

// An unknown or non-magnetic mesh gives a name error, whereas a magnetic mesh without the
// roughness module gives a module configuration error, so the caller can tell the two apart.
ErrorRecord SuperMesh::SetMeshRoughnessRefinement(std::string meshName, INT3 refine)
{
    ErrorRecord error("SuperMesh::SetMeshRoughnessRefinement");
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh || !mesh->MagneticComputationEnabled()) return error.set_error(ERRCODE_INCORRECTNAME);
    Roughness* roughness = mesh->IsModuleSet(MOD_ROUGHNESS) ? first_roughness(*mesh) : nullptr;
    if (!roughness) return error.set_error(ERRCODE_INCORRECTMODCONFIG);
    // a refused refinement or a fine grid that cannot be had is reported, not passed as success
    error = roughness->SetRefinement(refine);
    return ErrorRecord(error);
}

ErrorRecord SuperMesh::ClearMeshRoughness(std::string meshName)
{
    ErrorRecord error("SuperMesh::ClearMeshRoughness");
    MeshBase* mesh = mesh_named(meshName);
    if (!mesh) return error.set_error(ERRCODE_INCORRECTNAME);
    // A mesh without a roughness module has nothing to clear, and that counts as success.
    if (Roughness* roughness = first_roughness(*mesh)) roughness->ClearRoughness();
    return ErrorRecord(error);
}
