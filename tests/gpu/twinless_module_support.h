#pragma once

// Every module of the program has its GPU twin, yet a module without one must still keep a
// simulation on the CPU (stepping on the GPU would leave its field out) and must not be added
// while on the GPU. The tests of that refusal make the atomistic surface exchange as a stand-in
// without a twin while a TwinlessSurfExchange lives; the program's class comes back when it goes.

#include "atomistic/Atom_LocalModule.h"
#include "atomistic/Atom_Modules.h"
#include "meshes/ModuleTable.h"

namespace gpu_twinless {

class TwinlessAtomModule : public Atom_LocalModule {
public:
    explicit TwinlessAtomModule(Atom_Mesh* mesh) : Atom_LocalModule(mesh, "TwinlessAtomModule", false) { finish_construction(); }
    ErrorRecord Initialize() override { return initialize_display(false, false); }
    double UpdateField() override { return energy = 0.0; }
};

class TwinlessSurfExchange {
public:
    TwinlessSurfExchange()
    {
        register_module(MOD_SURFEXCHANGE, "Atom_SurfExchange", [](MeshBase* mesh) -> Modules* {
            Atom_Mesh* atoms = dynamic_cast<Atom_Mesh*>(mesh);
            return atoms ? new TwinlessAtomModule(atoms) : nullptr;
        });
    }
    ~TwinlessSurfExchange() { register_atomistic_modules(); }
    TwinlessSurfExchange(const TwinlessSurfExchange&) = delete;
    TwinlessSurfExchange& operator=(const TwinlessSurfExchange&) = delete;
};

} // namespace gpu_twinless
