#pragma once

// Mesh transfer: tables of weighted contributions that carry cell values into a cell array (the owner)
// from input arrays, and out of it to output arrays, of other cell sizes, counts and positions.
// The tables are built from geometry alone; every transfer is a gather over the target cells.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/Rect.h"
#include "core/VAL.h"

template <typename VType>
class VEC;

// One contribution to an owner cell: input mesh index (into mesh_in), input cell index, weight.
struct TransferInEntry {
    int32_t mesh = 0;
    int32_t cell = 0;
    double weight = 0.0;
};

// One contribution to an output cell: owner cell index, weight.
struct TransferOutEntry {
    int32_t cell = 0;
    double weight = 0.0;
};

template <typename VType>
class Transfer {
public:
    // the cell array that holds this record
    VEC<VType>* owner = nullptr;

    std::vector<VEC<VType>*> mesh_in;
    // second inputs, parallel to mesh_in (same geometry), or empty
    std::vector<VEC<VType>*> mesh_in2;
    std::vector<VEC<VType>*> mesh_out;
    // second outputs, parallel to mesh_out, or empty
    std::vector<VEC<VType>*> mesh_out2;
    // scalar multipliers, parallel to mesh_in, or empty
    std::vector<VEC<double>*> mesh_in_multiplier;

    // per owner cell, the list of its input contributions
    std::vector<std::vector<TransferInEntry>> transfer_in_info;
    // per output mesh, per output cell, the list of its owner contributions
    std::vector<std::vector<std::vector<TransferOutEntry>>> transfer_out_info;

    size_t transfer_in_info_size = 0;
    size_t transfer_out_info_size = 0;

private:
    // Covering box of rectangle r (absolute) in array v: cells overlapping r by more than the rounding allowance.
    template <typename T>
    static void covering_box(const VEC<T>& v, const Rect& r, INT3& start, INT3& end);
    // Distance weight of cell (i, j, k) of v with respect to r.
    template <typename T>
    static double distance_weight(const VEC<T>& v, const Rect& r, int i, int j, int k, double d_max);
    template <typename T>
    static double max_distance(const VEC<T>& v, const Rect& r);
    // Rectangle (absolute) of cell idx of v.
    template <typename T>
    static Rect cell_rect(const VEC<T>& v, int idx);
    // Does input rectangle R contribute to owner cell rectangle c? I receives their intersection.
    static bool contributes(const Rect& R, const Rect& c, Rect& I);
    // Calls fn(m, I) for every input mesh m with cells that contributes to the cell rectangle c
    // (contributes), in list order; I is their intersection.
    template <typename Fn>
    void for_each_contributing_mesh(const Rect& c, Fn&& fn) const;
    // Common frame of the input builders: builder(list, cell rectangle) fills one cell's list.
    template <typename Builder>
    bool build_transfer_in(Builder&& builder);

    // One pass over the owner's cells: each cell with a list gets the sum of contribution(entry)
    // over its entries (added to, or replacing, its value); a cell without one is zeroed when
    // replacing. A table not built for the owner's current cell counts counts as empty lists.
    template <typename Contribution>
    void transfer_in_with(bool replace, Contribution&& contribution);

public:
    explicit Transfer(VEC<VType>* owner_ = nullptr) : owner(owner_) {}
    // copy of the lists and tables, held by new_owner
    Transfer(const Transfer& o, VEC<VType>* new_owner)
        : owner(new_owner), mesh_in(o.mesh_in), mesh_in2(o.mesh_in2), mesh_out(o.mesh_out), mesh_out2(o.mesh_out2),
          mesh_in_multiplier(o.mesh_in_multiplier), transfer_in_info(o.transfer_in_info),
          transfer_out_info(o.transfer_out_info), transfer_in_info_size(o.transfer_in_info_size),
          transfer_out_info_size(o.transfer_out_info_size)
    {
    }
    Transfer(const Transfer& o) : Transfer(o, o.owner) {}
    // copies lists and tables; the owner stays
    Transfer& operator=(const Transfer& o)
    {
        if (this != &o) {
            mesh_in = o.mesh_in;
            mesh_in2 = o.mesh_in2;
            mesh_out = o.mesh_out;
            mesh_out2 = o.mesh_out2;
            mesh_in_multiplier = o.mesh_in_multiplier;
            transfer_in_info = o.transfer_in_info;
            transfer_out_info = o.transfer_out_info;
            transfer_in_info_size = o.transfer_in_info_size;
            transfer_out_info_size = o.transfer_out_info_size;
        }
        return *this;
    }
    // takes the lists and tables; the owner stays
    Transfer& operator=(Transfer&& o) noexcept
    {
        mesh_in = std::move(o.mesh_in);
        mesh_in2 = std::move(o.mesh_in2);
        mesh_out = std::move(o.mesh_out);
        mesh_out2 = std::move(o.mesh_out2);
        mesh_in_multiplier = std::move(o.mesh_in_multiplier);
        transfer_in_info = std::move(o.transfer_in_info);
        transfer_out_info = std::move(o.transfer_out_info);
        transfer_in_info_size = o.transfer_in_info_size;
        transfer_out_info_size = o.transfer_out_info_size;
        o.clear();
        return *this;
    }

    // Empty the lists and release the tables.
    void clear()
    {
        mesh_in.clear();
        mesh_in2.clear();
        mesh_out.clear();
        mesh_out2.clear();
        mesh_in_multiplier.clear();
        std::vector<std::vector<TransferInEntry>>().swap(transfer_in_info);
        std::vector<std::vector<std::vector<TransferOutEntry>>>().swap(transfer_out_info);
        transfer_in_info_size = 0;
        transfer_out_info_size = 0;
    }

    // Entry builders; each returns the quantity its correction type normalises by.
    double add_overlap_weights(std::vector<TransferInEntry>& list, const Rect& r, int m);
    double add_contained_cells(std::vector<TransferInEntry>& list, const Rect& r, int m);
    double add_output_weights(std::vector<TransferOutEntry>& list, const Rect& r);

    // Input tables by correction type (factor: overall multiplier); false when out of memory.
    bool initialize_transfer_in_type0(double factor);
    bool initialize_transfer_in_type1(double factor);
    bool initialize_transfer_in_type2(double factor);
    bool initialize_transfer_in_type3(double factor);
    bool initialize_transfer_in_type4(double factor);
    bool initialize_transfer_in_type5(double factor);
    // Output tables: each output cell gets the distance-weighted average of the owner cells under it.
    bool initialize_transfer_out();

    // Apply the tables. replace: set the target (cells without entries become zero); else add into it.
    void transfer_in(bool replace);
    void transfer_out(bool replace);
    // Input value = mean of the mesh_in and mesh_in2 arrays where the second array has cells.
    void transfer_in_averaged(bool replace);
    // Input value multiplied by the mesh_in_multiplier array where that array has cells.
    void transfer_in_multiplied(bool replace);
    // Every value written to a mesh_out array is written the same way to the paired mesh_out2 array.
    void transfer_out_duplicated(bool replace);

    // Flat exports for the GPU twin: ((mesh index, mesh cell, owner cell), weight); empty when out of memory.
    std::vector<std::pair<INT3, double>> get_transfer_in_info() const;
    std::vector<std::pair<INT3, double>> get_transfer_out_info() const;
};
