#pragma once

// How a mesh's module list goes into a simulation file and comes back.
//
// The list is saved as a polymorphic list: per module its id, the name of its class and the
// module's own saved members. The classes are built in layers above the meshes, so the mesh's
// saved-state part does not name them as types: it holds one stand-in per class name that its
// kind may hold (ModuleSlot<I>, the I-th name of the mesh class's list in the saved-class
// schema). Before saving, each module is wrapped in the stand-in of its class; after loading,
// each stand-in has re-created its module through the module table, and the mesh takes them
// over in file order. A class that the table cannot create (not built, or unknown) is passed
// over with its data.

#include <array>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/vector_lut.h"
#include "meshes/ModuleTable.h"
#include "meshes/Modules.h"
#include "state/ProgramState.h"

class MeshBase;

// One module of a list as the saved-state framework sees it.
class ModuleStateProxy : public ProgramStateCore {
public:
    MeshBase* pMesh = nullptr;
    // the module's class name
    std::string class_name;
    // the module (owned only when it was loaded and not yet taken over)
    Modules* module = nullptr;
    bool owns_module = false;

    ModuleStateProxy(MeshBase* pMesh_, std::string class_name_) : pMesh(pMesh_), class_name(std::move(class_name_)) {}
    ModuleStateProxy(const ModuleStateProxy&) = delete;
    ModuleStateProxy& operator=(const ModuleStateProxy&) = delete;
    virtual ~ModuleStateProxy()
    {
        if (owns_module) delete module;
    }

    void save_state(std::ostream& os) const
    {
        if (module) module->save_module_state(os);
    }

    // re-creates the module by class name and reads its part of the file; a class the table
    // cannot create is skipped whole
    bool load_state(std::istream& is)
    {
        module = create_module_by_class(class_name, pMesh);
        owns_module = module != nullptr;
        if (!module) return state_text::skip_object(is);
        return module->load_module_state(is);
    }

    // hands the module over (the proxy no longer owns it)
    Modules* take()
    {
        owns_module = false;
        Modules* m = module;
        module = nullptr;
        return m;
    }

    void after_load() override {}
};

// the stand-in of the I-th class name of a mesh class's list
template <int I>
class ModuleSlot : public ModuleStateProxy {
public:
    explicit ModuleSlot(MeshBase* pMesh_);
};

namespace module_state_detail {

template <typename Seq>
struct slots;
template <int... I>
struct slots<std::integer_sequence<int, I...>> {
    using types = std::tuple<ModuleSlot<I>...>;
    static std::tuple<DerivedType<ModuleSlot<I>>...> records(const std::vector<std::string>& names)
    {
        return std::tuple<DerivedType<ModuleSlot<I>>...>(DerivedType<ModuleSlot<I>>(names[I])...);
    }
    static ModuleStateProxy* make(int index, MeshBase* pMesh)
    {
        ModuleStateProxy* made = nullptr;
        ((index == I ? (void)(made = new ModuleSlot<I>(pMesh)) : (void)0), ...);
        return made;
    }
};

}  // namespace module_state_detail

// The stand-in classes of a list of K class names, their records, and the wrapping.
template <int K>
struct ModuleSlots {
    using detail = module_state_detail::slots<std::make_integer_sequence<int, K>>;
    using types = typename detail::types;

    static auto records(const std::vector<std::string>& names) { return detail::records(names); }

    // Fills the saved list from the modules (not owned by the proxies); a module whose class is
    // not in the names is left out.
    static void wrap(const vector_lut<Modules*>& pMod, vector_lut<ModuleStateProxy*>& saved,
                     const std::vector<std::string>& names, int meshType, MeshBase* pMesh)
    {
        saved.clear_delete();
        for (int i = 0; i < pMod.size(); i++) {
            if (!pMod[i]) continue;
            LUTId id = pMod.get_id_from_index(i);
            std::string cls = module_class_name(id.x, meshType);
            for (int k = 0; k < K && k < (int)names.size(); k++)
                if (names[k] == cls) {
                    ModuleStateProxy* p = detail::make(k, pMesh);
                    p->module = pMod[i];
                    saved.push_back(p, id.x);
                    break;
                }
        }
    }
};

// Takes the modules the loader re-created, in file order under their saved ids; the list of
// proxies is emptied.
void take_loaded_modules(vector_lut<ModuleStateProxy*>& saved, vector_lut<Modules*>& pMod);
