// The representation of the displayed quantities: one component per entry built by its
// builder, the shared value scales, drawing, fading by camera distance and the cell under the
// mouse.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "core/CellThreads.h"
#include "core/VEC_VC.h"
#include "ui/DisplayRecords.h"
#include "ui/GraphicalObject.h"

namespace {

// Guards both the replacing and the calling of the labels function. quantity_labels holds it for
// the whole call, and std::mutex is not recursive, so a labels function must not itself call
// SetQuantityLabels.
std::mutex labels_mutex;
// A local static is built on first use, so the function can be installed at any moment of
// start-up. Callers hold labels_mutex while they use the reference.
PhysQRep::QuantityLabels& labels_function()
{
    static PhysQRep::QuantityLabels labels;
    return labels;
}

// Both strings are emptied first, so without an installed function a quantity simply has no name
// and no unit, and nothing of the caller's old text remains.
void quantity_labels(int quantity, std::string& name, std::string& unit)
{
    std::lock_guard<std::mutex> lock(labels_mutex);
    name.clear();
    unit.clear();
    if (labels_function()) labels_function()(quantity, name, unit);
}

} // namespace

void PhysQRep::SetQuantityLabels(QuantityLabels labels)
{
    std::lock_guard<std::mutex> lock(labels_mutex);
    labels_function() = std::move(labels);
}

// Swapping with a temporary gives the memory back, where clear() would keep the capacity. Entries
// with nothing to show come through here as well as freshly loaded components.
void PhysQRepComponent::clear_objects()
{
    transform.clear();
    std::vector<unsigned char>().swap(emptyCell);
    std::vector<CBObjectTransform>().swap(renderList);
}

void PhysQRepComponent::after_load() { clear_objects(); }

// The hover marker is a copy of a record, so it is dropped here rather than drawn over a view it
// no longer belongs to.
void PhysQRep::after_load()
{
    hoverShown = false;
    hoverObject = CBObjectTransform();
}

TavikGraphics& PhysQRep::Graphics() const { return pGraphics ? *pGraphics : graphics(); }

// A product that is zero, negative or not a number is ignored, then the level is held within 1e-10
// to 1e-6. From 1.2e-10 a factor of 0.75 gives 9e-11, which is raised to 1e-10.
void PhysQRep::ScaleDetailLevel(double factor)
{
    const double d = detail_level * factor;
    if (d > 0) detail_level = d;
    detail_level = std::clamp(detail_level, 1e-10, 1e-6);
}

// Works in three passes: labels, then records with one merged value range per quantity, then
// scaling by those ranges. The scaling cannot join the second pass, because a later entry may
// still widen the range of an earlier one.
void PhysQRep::CalculateRepresentation(std::vector<PhysQ> physQ)
{
    outOfMemory = false;
    // Resizing keeps the components already there, so settings that are not rewritten below, such
    // as exponent and drawFrame, stay with their index from one build to the next.
    physQRep.resize(physQ.size());

    // These values stand when no entry is focused. In that case the index stays 0 and the focused
    // range is taken from the first entry; with several focused entries the last one wins.
    meshName_focused = "none";
    typeName_focused.clear();
    unit.clear();
    minmax_focusedmeshValues = DBL2(0.0, 0.0);
    size_t focused = 0;

    // the labels
    for (size_t i = 0; i < physQ.size(); i++) {
        const PhysQ& q = physQ[i];
        std::string name, qunit;
        quantity_labels(q.get_quantity(), name, qunit);
        if (q.is_focused()) {
            focused = i;
            unit = qunit;
            typeName_focused = name;
            meshName_focused = q.get_meshName();
        }
        PhysQRepComponent& c = physQRep[i];
        c.unit = qunit;
        c.typeName = name;
        c.meshName = q.get_meshName();
        c.vec3rep = q.get_vec3rep();
    }

    // one value range per quantity, over every entry showing it
    std::map<int, DBL2> ranges;
    for (size_t i = 0; i < physQ.size(); i++) {
        const PhysQ& q = physQ[i];
        PhysQRepComponent& c = physQRep[i];

        // Set before the empty check, so an entry without cells still has a frame to draw. The sum
        // of two edges is twice the centre, so offsets are doubled: a rectangle from 0 to 4 in a
        // focus from 0 to 2 is moved by (4 - 2) * m_to_l for centres 1 apart. GetMouseInfo undoes
        // this with its factor of 0.5.
        const Rect r = q.rectangle();
        const DBL3 w = r.size();
        c.frameObject.scaling = Mat4::scaling((float)(w.x * m_to_l), (float)(w.y * m_to_l), (float)(w.z * m_to_l));
        c.frameObject.translation = Mat4::translation((float)(((r.s.x + r.e.x) - (focusRect.s.x + focusRect.e.x)) * m_to_l),
                                                      (float)(((r.s.y + r.e.y) - (focusRect.s.y + focusRect.e.y)) * m_to_l),
                                                      (float)(((r.s.z + r.e.z) - (focusRect.s.z + focusRect.e.z)) * m_to_l));

        const SZ3 n = q.size();
        if (q.is_empty() || n.x * n.y * n.z == 0) {
            c.clear_objects();
            continue;
        }
        DBL2 mm;
        const bool vc = q.get_vtype() == PHYSQVTYPE_VEC_VC;
        const double tr = q.get_transparency();
        const DBL2 th = q.get_thresholds();
        const int trig = q.get_threshold_trigger();
        // The tag is a null pointer that only carries the value type and is never read. The casts
        // are unchecked, so get_type and get_vtype must describe the data exactly. A second data
        // pointer selects the pair builder and is read as the same type as the first.
        auto vector_entry = [&](auto* tag) {
            using V = std::remove_pointer_t<decltype(tag)>;
            if (vc) {
                auto* a = static_cast<const VEC_VC<V>*>(q.get_data());
                auto* b = static_cast<const VEC_VC<V>*>(q.get_data2());
                return b ? CalculateRepresentation_VectorPair(*a, *b, c, tr, th, trig) : CalculateRepresentation_Vector(*a, c, tr, th, trig);
            }
            auto* a = static_cast<const VEC<V>*>(q.get_data());
            auto* b = static_cast<const VEC<V>*>(q.get_data2());
            return b ? CalculateRepresentation_VectorPair(*a, *b, c, tr, th, trig) : CalculateRepresentation_Vector(*a, c, tr, th, trig);
        };
        auto scalar_entry = [&](auto* tag) {
            using V = std::remove_pointer_t<decltype(tag)>;
            if (vc) return CalculateRepresentation_Scalar(*static_cast<const VEC_VC<V>*>(q.get_data()), c, tr, th);
            return CalculateRepresentation_Scalar(*static_cast<const VEC<V>*>(q.get_data()), c, tr, th);
        };
        // The continue in the default case belongs to the enclosing loop, so an unknown type
        // leaves no records and adds no range.
        switch (q.get_type()) {
        case PHYSQTYPE_FLOAT: mm = scalar_entry((float*)nullptr); break;
        case PHYSQTYPE_DOUBLE: mm = scalar_entry((double*)nullptr); break;
        case PHYSQTYPE_FLT3: mm = vector_entry((VAL3<float>*)nullptr); break;
        case PHYSQTYPE_DBL3: mm = vector_entry((DBL3*)nullptr); break;
        default: c.clear_objects(); continue;
        }
        // a component whose records could not be had shows nothing and sets no range
        if (c.transform.linear_size() == 0) continue;
        if (i == focused) minmax_focusedmeshValues = mm;
        // Entries showing the same quantity share one scale: ranges of 1 to 3 and 2 to 5 merge
        // into 1 to 5, so equal values look equal in every mesh.
        auto found = ranges.find(q.get_quantity());
        if (found == ranges.end()) ranges[q.get_quantity()] = mm;
        else found->second = DBL2(std::min(found->second.x, mm.x), std::max(found->second.y, mm.y));
    }

    // the shared scales, then the draw lists
    for (size_t i = 0; i < physQ.size(); i++) {
        const PhysQ& q = physQ[i];
        PhysQRepComponent& c = physQRep[i];
        const size_t count = c.transform.linear_size();
        if (count == 0) continue;
        auto found = ranges.find(q.get_quantity());
        const DBL2 range = found == ranges.end() ? DBL2() : found->second;
        const double lo = range.x, hi = range.y;
        CBObjectTransform* records = c.transform.records.data();

        if (c.scale_to_magnitude) {
            const bool vector = q.get_type() == PHYSQTYPE_FLT3 || q.get_type() == PHYSQTYPE_DBL3;
            // Vectors with vec3rep 0 are scaled in size, scalars and the other vector modes in
            // colour, and vec3rep 4 in neither.
            const bool size_scale = vector && c.vec3rep == 0, colour_scale = !vector || (c.vec3rep != 0 && c.vec3rep != 4);
            // A uniform quantity has hi equal to lo and keeps the size its builder gave it. The
            // test on hi protects the division below.
            if (size_scale && hi - lo > 0 && hi != 0) {
                const double exponent = c.exponent;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)count))
                for (long long r = 0; r < (long long)count; r++) {
                    // With a top value of 8 and an exponent of 0.5, a record of value 2 shrinks to
                    // 0.5 of its size. Only the first three columns are multiplied; the fourth
                    // stays as it is.
                    const float x = (float)std::pow(records[r].value / hi, exponent);
                    Mat4& s = records[r].scaling;
                    for (int row = 0; row < 4; row++)
                        for (int col = 0; col < 3; col++) s.m[row][col] *= x;
                }
            }
            else if (colour_scale && hi - lo > 0) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads((long long)count))
                for (long long r = 0; r < (long long)count; r++) {
                    // Runs from blue at the lowest value through black in the middle to red at the
                    // highest. In a range of 2 to 10, a value of 4 gives x = 0.25 and half blue,
                    // and 8 gives 0.75 and half red. The transparency in col.t is kept.
                    const float x = (float)((records[r].value - lo) / (hi - lo));
                    FLT4& col = records[r].colour;
                    col = x >= 0.5f ? FLT4(2 * x - 1, 0.0f, 0.0f, col.t) : FLT4(0.0f, 0.0f, 1 - 2 * x, col.t);
                }
            }
        }

        // The list holds copies of the records, and drawing prefers it to the full grid, so it is
        // refilled after the scaling or it would show unscaled objects. Its size is not changed
        // here, and the loop stops when it is full.
        if (!c.renderList.empty()) {
            size_t to = 0;
            for (size_t r = 0; r < count && to < c.renderList.size(); r++)
                if (!records[r].skipRender) c.renderList[to++] = records[r];
        }
    }

    if (outOfMemory) std::fprintf(stderr, "Out of memory.\n");
}

// The settings go in first, because the build reads the scale and focus rectangle of the view.
void PhysQRep::CalculateRepresentation_WithView(std::vector<PhysQ> physQ, const MeshViewSettings& view)
{
    ApplyViewSettings(view, Graphics());
    CalculateRepresentation(std::move(physQ));
}

void PhysQRep::CalculateRepresentation_NewFocus(std::vector<PhysQ> physQ, const FloatRect& rect)
{
    TavikGraphics& g = Graphics();
    // Must come before the entries are moved into the next call.
    const MeshViewSettings view = ComputeViewSettings(physQ, (float)g.wndWidth(), rect, g);
    CalculateRepresentation_WithView(std::move(physQ), view);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// drawing

void PhysQRep::DrawPhysQRep()
{
    TavikGraphics& g = Graphics();
    const Mat4 id = Mat4::identity();
    for (const PhysQRepComponent& c : physQRep) {
        const bool list = !c.renderList.empty();
        const CBObjectTransform* records = list ? c.renderList.data() : c.transform.records.data();
        const size_t count = list ? c.renderList.size() : c.transform.linear_size();
        // One buffer serves all components, so it is emptied for each. A render list was filled
        // with visible records only, which is why skipRender is tested just for the full grid.
        drawInstances.clear();
        for (size_t r = 0; r < count; r++)
            if (list || !records[r].skipRender) drawInstances.push_back({records[r].world(), records[r].colour});
        if (!drawInstances.empty()) g.DrawObjectList(c.obSelector, drawInstances);
        // Does not depend on the instances, so a component without any can still show its frame.
        if (c.drawFrame) g.DrawObjectLines(CDO_CUBEFRAME, id, c.frameObject.scaling, c.frameObject.translation, FLT4(0.3f, 0.3f, 0.3f, 0.5f));
    }
    // Five percent larger than the hovered record's scaling, so the marker encloses the cell
    // instead of coinciding with it.
    if (hoverShown)
        g.DrawObject(CDO_CUBE, id, hoverObject.scaling * Mat4::scaling(1.05f, 1.05f, 1.05f), hoverObject.translation,
                     FLT4(0.3f, 0.3f, 0.3f, 0.7f));
}

// Picks the list or the grid by the same rule as DrawPhysQRep, so the transparency lands in the
// records that are drawn. It must run again whenever the camera moves.
void PhysQRep::FadeByCameraDistance()
{
    const TavikGraphics& g = Graphics();
    const float cx = g.camX, cy = g.camY, cz = g.camZ;
    for (PhysQRepComponent& c : physQRep) {
        const bool list = !c.renderList.empty();
        CBObjectTransform* records = list ? c.renderList.data() : c.transform.records.data();
        const long long count = (long long)(list ? c.renderList.size() : c.transform.linear_size());
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(count))
        for (long long r = 0; r < count; r++) {
            const float dx = (float)records[r].position.x - cx, dy = (float)records[r].position.y - cy, dz = (float)records[r].position.z - cz;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Opacity grows with the cube of the distance, so half the distance gives an eighth of
            // it until a cap applies. The caps are 0.95 and the record's own alpha: one with alpha
            // 0.5 never gets more opaque than that.
            records[r].colour.t = std::fmin(std::fmin(d * d * d * CAMERA_FADE_FACTOR, 0.95f), (float)records[r].alpha);
        }
    }
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// the cell under the mouse

bool PhysQRep::GetMouseInfo(INT2 mouse, std::string& meshName, std::string& typeName, DBL3* position, double* value, std::string* unitOut)
{
    // Every call starts by hiding the marker, and only a hit shows it again. On a miss the output
    // arguments keep what the caller had in them.
    hoverShown = false;
    // Written as a negation so that a scale that is not a number is refused too; the next lines
    // divide by it.
    if (!(m_to_l > 0)) return false;
    const TavikGraphics& g = Graphics();
    const DBL3 P = g.Pick(mouse.x, mouse.y);
    // Turns display coordinates back into metres about the focus centre. With m_to_l = 2, a
    // display offset of 4 is 0.25 * 4 = 1 m.
    const double k = 0.5 / m_to_l;
    const DBL3 c = focusRect.get_center();
    auto to_metres = [&](DBL3 p) { return DBL3((float)(c.x + k * p.x), (float)(c.y + k * p.y), (float)(c.z + k * p.z)); };
    const DBL3 far = DBL3(c.x + k * P.x, c.y + k * P.y, c.z + k * P.z);
    // the ray starts at the eye as the shifted view places it
    const DBL3 eye = to_metres(g.PickEye());

    rayHits.assign(physQRep.size(), RayHit());
    bool entered_any = false;
    // Indexed by component, not by position in rayHits, since the sort below reorders the hits.
    std::vector<char> entered(physQRep.size(), 0);
    for (size_t i = 0; i < physQRep.size(); i++) {
        rayHits[i].component = (int)i;
        rayHits[i].distance = (far - eye).norm();
        const RecordGrid& t = physQRep[i].transform;
        if (t.linear_size() == 0) continue;
        DBL3 entry;
        if (t.rect.get_line_intersection(eye, far, entry)) {
            rayHits[i].entry = entry;
            rayHits[i].distance = (entry - eye).norm();
            entered[i] = 1;
            entered_any = true;
        }
    }
    if (!entered_any) return false;
    // Nearest entry point first, with ties going to the lower component index, so overlapping
    // meshes give the same answer each time.
    std::sort(rayHits.begin(), rayHits.end(), [](const RayHit& a, const RayHit& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        if (a.component != b.component) return a.component < b.component;
        if (a.entry.x != b.entry.x) return a.entry.x < b.entry.x;
        if (a.entry.y != b.entry.y) return a.entry.y < b.entry.y;
        return a.entry.z < b.entry.z;
    });

    for (const RayHit& hit : rayHits) {
        if (!entered[hit.component]) continue;
        const PhysQRepComponent& comp = physQRep[hit.component];
        const RecordGrid& t = comp.transform;
        const DBL3 s = t.rect.s, e = t.rect.e, h = t.h;
        DBL3 u = hit.entry - eye;
        const double ul = u.norm();
        // Without a distance between eye and entry point there is no direction to follow.
        if (!(ul > 0)) continue;
        u = u / ul;
        // The step follows the cell size along the ray: for cells of 5 x 5 x 2 it is 5 along x and
        // 2 along z.
        const DBL3 step = u * DBL3(u.x * h.x, u.y * h.y, u.z * h.z).norm();
        if (!(step.norm() > 0)) continue;
        // A thousandth of a step moves the start off the boundary face and into the first cell.
        DBL3 p = hit.entry + step * 0.001;
        const int n[3] = {(int)t.n.x, (int)t.n.y, (int)t.n.z};
        while (p.x > s.x - 1e-12 && p.y > s.y - 1e-12 && p.z > s.z - 1e-12 && p.x < e.x + 1e-12 && p.y < e.y + 1e-12 && p.z < e.z + 1e-12) {
            const double rel[3] = {(p.x - s.x) / h.x, (p.y - s.y) / h.y, (p.z - s.z) / h.z};
            int ijk[3];
            for (int a = 0; a < 3; a++) {
                // The small push makes up for rounding at cell borders: 2.9999999 becomes about
                // 3.0000002 and counts as cell 3. The clamp keeps a point on the upper face in the
                // last cell.
                const int v = (int)std::floor(rel[a] + std::min(std::fabs(rel[a]) * 1e-7, 1e-4));
                ijk[a] = std::clamp(v, 0, n[a] - 1);
            }
            // x runs fastest, then y, then z: in a 4 x 3 x 2 grid, cell (1, 2, 1) is 1 + (2 + 1 *
            // 3) * 4 = 21.
            const size_t idx = (size_t)ijk[0] + ((size_t)ijk[1] + (size_t)ijk[2] * n[1]) * n[0];
            // The size test comes first, so a component without emptyCell flags is never read out
            // of range and gives no hit.
            if (idx < comp.emptyCell.size() && !comp.emptyCell[idx]) {
                const CBObjectTransform& rec = t[idx];
                // The lower corner of the cell, not the point on the ray, so the answer stays the
                // same while the mouse moves within one cell.
                if (position) *position = s + DBL3(ijk[0] * h.x, ijk[1] * h.y, ijk[2] * h.z);
                if (value) *value = rec.value;
                if (unitOut) *unitOut = comp.unit;
                meshName = comp.meshName;
                typeName = comp.typeName;
                // A copy, so the marker does not depend on the records staying in place.
                hoverObject = rec;
                hoverShown = true;
                return true;
            }
            p = p + step;
        }
    }
    return false;
}
