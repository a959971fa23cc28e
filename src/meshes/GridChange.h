#pragma once

// Cell-size changes of a mesh (micromagnetic or atomistic) that a refusal for memory leaves as if
// they had not been asked for. State is the mesh kind's record of its rectangle and grids: built
// from the mesh, it puts them back with restore(mesh).

#include <cmath>

#include "core/ErrorRecord.h"
#include "core/VAL.h"

namespace grid_change {

// a requested cell size: finite and not negative (a zero size stands for the default one)
inline bool acceptable_cellsize(const DBL3& h)
{
    return std::isfinite(h.x) && std::isfinite(h.y) && std::isfinite(h.z) && h.x >= 0.0 && h.y >= 0.0 && h.z >= 0.0;
}

inline bool refused_for_memory(const ErrorRecord& error)
{
    return error.error_code == ERRCODE_OUTOFMEMORY || error.error_code == ERRCODE_OUTOFGPUMEMORY;
}

// The grids of a mesh before a cell-size change, while its rectangle is fitted to the new size:
// the rectangle change that fails after its memory check puts these back, not the new cell size
// on the old grids. Named only for the mesh whose cell size changes (another mesh configured on
// the way puts back its own).
template <typename State>
class Origin {
public:
    Origin(const void* mesh, const State& state)
    {
        state_ = &state;
        mesh_ = mesh;
    }
    ~Origin()
    {
        state_ = nullptr;
        mesh_ = nullptr;
    }
    Origin(const Origin&) = delete;
    Origin& operator=(const Origin&) = delete;

    // the grids a failed rectangle change of mesh puts back: those before its cell-size change,
    // else the ones it found (before)
    static const State& of(const void* mesh, const State& before)
    {
        return state_ && mesh_ == mesh ? *state_ : before;
    }

private:
    static inline thread_local const State* state_ = nullptr;
    static inline thread_local const void* mesh_ = nullptr;
};

// The grids changed by store, then fitted to the mesh's rectangle and configured. Refused for
// memory (by the check before anything is allocated, or after the configuration began, which
// then configured the arrays on the grids before again), the mesh keeps the sizes it had.
template <typename State, typename MeshType, typename Store>
ErrorRecord change_grids(MeshType& mesh, const Store& store)
{
    const State before(mesh);
    store();
    const Origin<State> origin(&mesh, before);
    ErrorRecord error = mesh.SetMeshRect(mesh.meshRect, false);
    if (refused_for_memory(error)) before.restore(mesh);
    return error;
}

// a cell size checked, then stored by store and taken as change_grids takes it
template <typename State, typename MeshType, typename Store>
ErrorRecord set_cellsize(MeshType& mesh, const char* context, const DBL3& value, const Store& store)
{
    ErrorRecord error(context);
    if (!acceptable_cellsize(value)) return error.set_error(ERRCODE_INCORRECTVALUE);
    error = change_grids<State>(mesh, store);
    return error;
}

} // namespace grid_change
