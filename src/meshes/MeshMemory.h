#pragma once

// What the cell arrays of a mesh will take, estimated from its kind, its grids and its modules
// before they are sized, so that a size whose arrays cannot be had is refused while nothing has
// changed yet (instead of failing half-way through the allocations, which leaves a broken state
// that only a reload repairs).
//
// Every grid a mesh owns is weighed: the magnetic cells (an atomistic mesh's moments), the
// padded transforms of the demagnetising field, the electric grid of the transport module, the
// thermal grid of the heat module and the mechanical grid of the magneto-elastic module. The
// figures are lower bounds of the arrays every such mesh allocates: a size refused here cannot
// be had, whatever else the mesh adds on top.
//
// The memory that can be had is the machine's available memory, and no more than the process may
// still map under its address-space and data-size limits (a job started under ulimit -v or
// prlimit --as): an array beyond such a limit fails to allocate however much memory is free.

#include <cstddef>
#include <string>

#include "core/ErrorRecord.h"
#include "core/VAL.h"

struct MeshArrayPlan {
    int meshType = 0;
    // the magnetic cells (moments), the electric, thermal and mechanical grids
    SZ3 n, n_e, n_t, n_m;
    // the grid of the demagnetising field when it is not n (an atomistic mesh's macrocells)
    SZ3 n_dm;
    bool demag = false, transport = false, heat = false, melastic = false;
    // transport with the spin-accumulation solver: S on the electric grid as well
    bool spin_accumulation = false;
    // the two-temperature model: the lattice temperature on the thermal grid as well
    bool lattice_temperature = false;
};

// The bytes of each grid's arrays in a plan.
struct MeshArrayBytes {
    double magnetic = 0.0, demag = 0.0, electric = 0.0, thermal = 0.0, mechanical = 0.0;
    double total() const { return magnetic + demag + electric + thermal + mechanical; }
};

MeshArrayBytes mesh_array_breakdown(const MeshArrayPlan& plan);

// the bytes the plan's arrays take at least
double mesh_array_bytes(const MeshArrayPlan& plan);

// The memory that arrays of the process can still have: the machine's available memory, bounded
// by what its address-space and data-size limits leave; negative when nothing can be judged
// (no figures and no limit).
double affordable_bytes();

// An empty record when the plan's arrays can be had (with released_bytes freed by the arrays
// they replace); else code 5 (out of memory, not critical) with the mesh's name, the grid that
// asks for the most, its cell count and the bytes in the info.
ErrorRecord check_mesh_memory(const std::string& meshName, const MeshArrayPlan& plan, double released_bytes = 0.0);

// The same for a change of the mesh's arrays from now to plan: the arrays of now are released,
// and the grid named in a refusal is the one that grows the most.
ErrorRecord check_mesh_memory(const std::string& meshName, const MeshArrayPlan& plan, const MeshArrayPlan& now);

// a * b, stopping at the largest size_t instead of wrapping
std::size_t saturating_product(std::size_t a, std::size_t b);

// The layout of the GPU convolution of a grid of n cells (periodic images given: an axis with
// images is not padded; embed: the kernel product embedded in the transforms, as a mesh's own
// demagnetising field has it), which the device convolution sizes itself by and the index and
// memory checks weigh before anything is made.
struct GpuConvolutionLayout {
    // the padded sizes, and the x length of the spectrum
    std::size_t Nx = 0, Ny = 0, Nz = 0, Hx = 0;
    // the quasi-2D form's padded depth (0: none; its spectrum holds Nz / 2 planes)
    int q2D_mode = 0;
    // the x and y lines are transposed between the transforms; else, for a film, the three
    // components go row by row through one batched plan each
    bool transpose_xy = false, batched_2D = false;
    // The elements one execution of a plan spans: the x and y plans transform the three
    // components in one batch, so this is three times a component's lines (saturating).
    std::size_t execution_elements = 0;
    // the plans' shared work area: the largest work size the FFT library reports for them
    double work_bytes = 0.0;
};

// the padded size along one axis of n cells (z: with is_z set)
std::size_t gpu_convolution_padded_size(std::size_t cells, int images, bool is_z);
GpuConvolutionLayout gpu_convolution_layout(const SZ3& n, INT3 images = INT3(), bool embed = true);
