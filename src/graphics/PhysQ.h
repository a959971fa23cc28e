#pragma once

// PhysQ: one physical quantity handed to the display, as a record. It points into the cell
// arrays of its producer (a mesh or the super-mesh), never owns or copies them, and carries a
// snapshot of the array's rectangle, cell size and cell counts, the display id and the display
// settings. An entry without an array stands for a mesh that shows nothing (or cannot provide
// what was asked for); it still carries the mesh rectangle and cell size so the outline is drawn.
//
// The display-quantity names and units come from the simulation's shared tables, keyed by the
// display id; this record only carries the id.

#include <string>

#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC.h"
#include "core/VEC_VC.h"

// element type of the array
enum PHYSQTYPE_ {
    PHYSQTYPE_NONE = 0,
    PHYSQTYPE_FLOAT = 1,
    PHYSQTYPE_DOUBLE = 2,
    PHYSQTYPE_FLT3 = 3,
    PHYSQTYPE_DBL3 = 4,
};

// array kind
enum PHYSQVTYPE_ {
    PHYSQVTYPE_NONE = 0,
    PHYSQVTYPE_VEC = 1,
    PHYSQVTYPE_VEC_VC = 2,
};

class PhysQ {
    // the producer's array(s); the element type is given by type
    const void* pVEC = nullptr;
    const void* pVEC2 = nullptr;
    int vtype = PHYSQVTYPE_NONE;
    int type = PHYSQTYPE_NONE;
    int quantity = 0;

    double transparency = 1.0;
    DBL2 thresholds = DBL2(0.0, 0.0);
    int thresholdTrigger = 3;

    Rect rect;
    DBL3 h;
    SZ3 n;

    int vec3rep = 0;
    bool focused = false;
    std::string meshName;

    template <typename V>
    void snapshot(const VEC<V>& v)
    {
        rect = v.rect;
        h = v.h;
        n = v.n;
    }

    template <typename V>
    static constexpr int type_of()
    {
        if constexpr (std::is_same_v<V, float>) return PHYSQTYPE_FLOAT;
        else if constexpr (std::is_same_v<V, double>) return PHYSQTYPE_DOUBLE;
        else if constexpr (std::is_same_v<V, VAL3<float>>) return PHYSQTYPE_FLT3;
        else return PHYSQTYPE_DBL3;
    }

    template <typename V>
    void set_array(const VEC<V>* v, const VEC<V>* v2, int vtype_, int quantity_, int vec3rep_)
    {
        pVEC = v;
        pVEC2 = v2;
        vtype = vtype_;
        type = type_of<V>();
        quantity = quantity_;
        vec3rep = vec3rep_;
        snapshot(*v);
    }

public:
    virtual ~PhysQ() = default;
    PhysQ(const PhysQ&) = default;
    PhysQ& operator=(const PhysQ&) = default;

    // an entry without an array: the mesh rectangle, its cell size and the display id
    PhysQ(const Rect& rect_, const DBL3& h_, int quantity_) : quantity(quantity_), rect(rect_), h(h_) {}

    // scalar arrays
    template <typename V>
        requires(std::is_same_v<V, double> || std::is_same_v<V, float>)
    PhysQ(const VEC<V>* v, int quantity_)
    {
        set_array<V>(v, nullptr, PHYSQVTYPE_VEC, quantity_, 0);
    }
    template <typename V>
        requires(std::is_same_v<V, double> || std::is_same_v<V, float>)
    PhysQ(const VEC_VC<V>* v, int quantity_)
    {
        set_array<V>(v, nullptr, PHYSQVTYPE_VEC_VC, quantity_, 0);
    }

    // vector arrays, one or two (two sub-lattices)
    template <typename V>
        requires(std::is_same_v<V, VAL3<double>> || std::is_same_v<V, VAL3<float>>)
    PhysQ(const VEC<V>* v, int quantity_, int vec3rep_)
    {
        set_array<V>(v, nullptr, PHYSQVTYPE_VEC, quantity_, vec3rep_);
    }
    template <typename V>
        requires(std::is_same_v<V, VAL3<double>> || std::is_same_v<V, VAL3<float>>)
    PhysQ(const VEC<V>* v, const VEC<V>* v2, int quantity_, int vec3rep_)
    {
        set_array<V>(v, v2, PHYSQVTYPE_VEC, quantity_, vec3rep_);
    }
    template <typename V>
        requires(std::is_same_v<V, VAL3<double>> || std::is_same_v<V, VAL3<float>>)
    PhysQ(const VEC_VC<V>* v, int quantity_, int vec3rep_)
    {
        set_array<V>(v, nullptr, PHYSQVTYPE_VEC_VC, quantity_, vec3rep_);
    }
    template <typename V>
        requires(std::is_same_v<V, VAL3<double>> || std::is_same_v<V, VAL3<float>>)
    PhysQ(const VEC_VC<V>* v, const VEC_VC<V>* v2, int quantity_, int vec3rep_)
    {
        set_array<V>(v, v2, PHYSQVTYPE_VEC_VC, quantity_, vec3rep_);
    }

    PhysQ& set_focus(bool focused_, const std::string& meshName_)
    {
        focused = focused_;
        meshName = meshName_;
        return *this;
    }
    void set_transparency(double value) { transparency = value; }
    void set_thresholds(const DBL2& value) { thresholds = value; }
    void set_threshold_trigger(int value) { thresholdTrigger = value; }

    // the array value at a position in metres (box of size h around the position relative to
    // rect.s); 0 for an entry of another kind
    double get_scalar_value(const DBL3& position) const
    {
        DBL3 p = position - rect.s;
        if (type == PHYSQTYPE_DOUBLE) return static_cast<const VEC<double>*>(pVEC)->weighted_average(p, h);
        if (type == PHYSQTYPE_FLOAT) return static_cast<const VEC<float>*>(pVEC)->weighted_average(p, h);
        return 0.0;
    }
    DBL3 get_vector_value(const DBL3& position) const
    {
        DBL3 p = position - rect.s;
        if (type == PHYSQTYPE_DBL3) return static_cast<const VEC<DBL3>*>(pVEC)->weighted_average(p, h);
        if (type == PHYSQTYPE_FLT3) {
            VAL3<float> v = static_cast<const VEC<VAL3<float>>*>(pVEC)->weighted_average(p, h);
            return DBL3(v.x, v.y, v.z);
        }
        return DBL3();
    }

    const void* get_data() const { return pVEC; }
    const void* get_data2() const { return pVEC2; }
    int get_vtype() const { return vtype; }
    int get_type() const { return type; }
    bool is_empty() const { return type == PHYSQTYPE_NONE; }
    int get_quantity() const { return quantity; }
    double get_transparency() const { return transparency; }
    DBL2 get_thresholds() const { return thresholds; }
    int get_threshold_trigger() const { return thresholdTrigger; }
    Rect rectangle() const { return rect; }
    DBL3 cellsize() const { return h; }
    SZ3 size() const { return n; }
    int get_vec3rep() const { return vec3rep; }
    bool is_focused() const { return focused; }
    const std::string& get_meshName() const { return meshName; }
};
