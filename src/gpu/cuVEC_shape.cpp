#include "gpu/cuVEC_shape.h"

#include <mutex>
#include <unordered_map>

namespace gpu_detail {

namespace {

// the arrays' shapes are written by the simulation thread and read by it and the display thread
struct ShapeTable {
    std::mutex lock;
    std::unordered_map<const void*, HostShape> shapes;
};

ShapeTable& table()
{
    static ShapeTable* t = new ShapeTable;  // never destroyed: arrays may be freed during exit
    return *t;
}

} // namespace

void shape_store_n(const void* array, const cuSZ3& n)
{
    ShapeTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.shapes[array].n = n;
}

void shape_store_pbc(const void* array, int pbc_x, int pbc_y, int pbc_z)
{
    ShapeTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    HostShape& s = t.shapes[array];
    s.pbc_x = pbc_x;
    s.pbc_y = pbc_y;
    s.pbc_z = pbc_z;
}

bool shape_find(const void* array, HostShape& shape)
{
    ShapeTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto found = t.shapes.find(array);
    if (found == t.shapes.end()) return false;
    shape = found->second;
    return true;
}

void shape_forget(const void* array)
{
    ShapeTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.shapes.erase(array);
}

void shape_forget_all()
{
    ShapeTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.shapes.clear();
}

} // namespace gpu_detail
