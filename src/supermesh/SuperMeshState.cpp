/*
 * Carries meshes and super-mesh modules through a simulation file by class name. A slot is made
 * for a name, its load_state creates the real object and reads its data, and take hands that
 * object on. The owns flag decides who deletes it: an object loaded but never taken dies with its
 * proxy.
 */
#include "supermesh/SuperMeshState.h"

#include "meshes/MeshBase.h"
#include "meshes/Modules.h"
#include "supermesh/SuperMesh.h"
#include "supermesh/SuperMeshTables.h"

// A mesh merely wrapped for saving has owns false and survives its proxy.
MeshStateProxy::~MeshStateProxy()
{
    if (owns) delete mesh;
}

void MeshStateProxy::save_state(std::ostream& os) const
{
    const MeshKindRow* row = find_mesh_kind_by_class(class_name);
    if (mesh && row && row->save) row->save(*mesh, os);
}

bool MeshStateProxy::load_state(std::istream& is)
{
    const MeshKindRow* row = find_mesh_kind_by_class(class_name);
    // Skipping consumes the unknown object's data, so the next element is read from the right
    // place.
    if (!row || !row->make_for_load || !row->load) return state_text::skip_object(is);
    mesh = row->make_for_load(pSMesh);
    // Set before reading, so a mesh whose load fails is still deleted by the destructor.
    owns = mesh != nullptr;
    if (!mesh) return state_text::skip_object(is);
    return row->load(*mesh, is);
}

// A second call returns null, since the pointer is cleared.
MeshBase* MeshStateProxy::take()
{
    owns = false;
    MeshBase* m = mesh;
    mesh = nullptr;
    return m;
}

SModStateProxy::~SModStateProxy()
{
    if (owns) delete module;
}

void SModStateProxy::save_state(std::ostream& os) const
{
    if (module) module->save_module_state(os);
}

bool SModStateProxy::load_state(std::istream& is)
{
    module = create_supermesh_module(supermesh_module_id_of_class(class_name), pSMesh);
    owns = module != nullptr;
    if (!module) return state_text::skip_object(is);
    return module->load_module_state(is);
}

Modules* SModStateProxy::take()
{
    owns = false;
    Modules* m = module;
    module = nullptr;
    return m;
}

namespace {
// Compares the name with each entry in turn; the names differ, so at most one slot is allocated,
// and the caller must delete it. "AFMesh" matches index 4 and gives MeshSlot<4>.
template <typename Base, template <int> class Slot, int... I>
Base* make_slot(const char* const* names, const std::string& class_name, SuperMesh* pSMesh, std::integer_sequence<int, I...>)
{
    Base* made = nullptr;
    ((class_name == names[I] ? (void)(made = new Slot<I>(pSMesh)) : (void)0), ...);
    return made;
}
} // namespace

MeshStateProxy* make_mesh_slot(const std::string& class_name, SuperMesh* pSMesh)
{
    // The 6 must equal the length of the name array: a smaller count would leave the last classes
    // without a slot.
    return make_slot<MeshStateProxy, MeshSlot>(supermesh_mesh_classes, class_name, pSMesh, std::make_integer_sequence<int, 6>());
}

SModStateProxy* make_smod_slot(const std::string& class_name, SuperMesh* pSMesh)
{
    return make_slot<SModStateProxy, SModSlot>(supermesh_module_classes, class_name, pSMesh,
                                              std::make_integer_sequence<int, 5>());
}
