/*
 * Finds and follows a skyrmion in the z component of the magnetisation, either as an accumulated
 * shift or as a centre with two diameters. The public getters wrap a CPU or a GPU array in an
 * MzSource, so shift_of and position_of hold the one algorithm for both. Both look up their track
 * through GetTrackIndex, read the state left by the previous evaluation and write the new state
 * back, so a call is not a pure query and its result depends on the calls before it. The four
 * track lists run in parallel by index, and UpdateTracks drops entries from them together.
 */
#include "meshes/SkyrmionTrack.h"

#include <algorithm>
#include <cmath>

#include "gpu/gpu_memory.h"

namespace {

// the single-precision value of 1e-12: keys and rectangles are compared as the GPU form does
constexpr double EPS = (double)1e-12f;

// a coordinate mapped into [0, L) (periodic sampling)
double wrap(double v, double L)
{
    const double q = v / L;
    // The small term added to q makes a quotient a rounding error below a whole number count as
    // that number, so a position meant to be L maps to about 0 and not to the far edge. For v =
    // -0.25 L, floor gives -1 and the result is 0.75 L.
    return v - std::floor(q + std::fmin(std::fabs(q) * 1e-7, 1e-4)) * L;
}

// the number of samples m = 0, 1, ... with m < count
int sample_count(double count) { return count > 0.0 ? (int)std::ceil(count) : 0; }

// Two sign changes of the samples value(m), m = 0, 1, ... while m < count: (x2 - x1, (x1 + x2) / 2)
// with x the sample positions; (-1, -1) with fewer than two.
template <typename Value, typename Position>
DBL2 two_crossings(double count, const Value& value, const Position& position)
{
    if (count <= 0.0) return DBL2(-1.0, -1.0);
    // A first sample of exactly 0 counts as not positive, so a later positive sample is then a
    // crossing. Zeros further on never count as one, because both tests below are strict.
    bool positive = value(0) > 0.0;
    int found = 0;
    double x1 = 0.0;
    for (int m = 0; m < count; m++) {
        const double v = value(m);
        if ((positive && v < 0.0) || (!positive && v > 0.0)) {
            if (found == 0) {
                // The crossing is placed at the first sample of the new sign, without
                // interpolation. With cells of 5, a profile starting at 0 and samples 1, 1, -1,
                // -1, 1, the crossings are at 12.5 and 22.5, which gives diameter 10 and centre
                // 17.5.
                x1 = position(m);
                positive = !positive;
                found = 1;
            }
            else {
                const double x2 = position(m);
                return DBL2(x2 - x1, (x1 + x2) / 2.0);
            }
        }
    }
    return DBL2(-1.0, -1.0);
}

// among profiles with d > -eps and c > -eps, the first with the largest d; (-1, -1) when none
struct BestProfile {
    DBL2 best = DBL2(-1.0, -1.0);
    bool found = false;
    void offer(const DBL2& r)
    {
        // The strict comparison keeps the earlier profile on a tie. The failure value (-1, -1) is
        // turned down here, and so is a profile whose centre has a negative coordinate.
        if (r.x > -EPS && r.y > -EPS && (!found || r.x > best.x)) {
            best = r;
            found = true;
        }
    }
};

}  // namespace

// The members stand in the same order as the types in the ProgramState arguments of the class
// declaration, so a change to one list needs the same change in the other.
SkyrmionTrack::SkyrmionTrack()
    : ProgramState(this,
                   {SavedMember<double>(&dia_mul, "dia_mul"), SavedMember<std::vector<DBL2>>(&skyTrack_Id, "skyTrack_Id"),
                    SavedMember<std::vector<DBL2>>(&skyTrack_Shift, "skyTrack_Shift"),
                    SavedMember<std::vector<DBL2>>(&skyTrack_ShiftLast, "skyTrack_ShiftLast"),
                    SavedMember<std::vector<Rect>>(&skyTrack_rect, "skyTrack_rect")},
                   {})
{}

void SkyrmionTrack::after_load()
{
    // the keys decide the number of tracks; a missing tracking rectangle is the null rectangle,
    // which makes skypos search the whole mesh
    skyTrack_Shift.resize(skyTrack_Id.size());
    skyTrack_ShiftLast.resize(skyTrack_Id.size());
    skyTrack_rect.resize(skyTrack_Id.size(), Rect());
}

int SkyrmionTrack::GetTrackIndex(const Rect& skyRect, const Rect& meshRect)
{
    // a loaded file may hold lists of other lengths: only entries present in all of them count
    const size_t tracks = std::min({skyTrack_Id.size(), skyTrack_Shift.size(), skyTrack_ShiftLast.size()});
    for (size_t i = 0; i < tracks; i++) {
        // Only the x and y of the start corner are compared, so rectangles that differ in size or
        // in z still find the same track. This comes before the bounds test, which therefore
        // applies to new tracks only.
        if (std::fabs(skyRect.s.x - skyTrack_Id[i].x) < EPS && std::fabs(skyRect.s.y - skyTrack_Id[i].y) < EPS) {
            if (skyTrack_rect.size() <= i) skyTrack_rect.resize(i + 1, skyRect);
            return (int)i;
        }
    }
    const DBL3 L = meshRect.size();
    if (skyRect.s.x > -EPS && skyRect.s.y > -EPS && skyRect.s.z > -EPS && skyRect.e.x - L.x < EPS &&
        skyRect.e.y - L.y < EPS && skyRect.e.z - L.z < EPS) {
        // Cutting or filling all lists to the common length first makes the four entries pushed
        // below land at the same index.
        skyTrack_Id.resize(tracks);
        skyTrack_Shift.resize(tracks);
        skyTrack_ShiftLast.resize(tracks);
        skyTrack_rect.resize(tracks, skyRect);
        skyTrack_Id.push_back(DBL2(skyRect.s.x, skyRect.s.y));
        skyTrack_Shift.push_back(DBL2());
        skyTrack_ShiftLast.push_back(DBL2());
        skyTrack_rect.push_back(skyRect);
        return (int)tracks;
    }
    return -1;
}

DBL2 SkyrmionTrack::shift_of(const MzSource& M, const Rect& skyRect)
{
    const int t = GetTrackIndex(skyRect, Rect(DBL3(), M.L));
    if (t < 0) return DBL2();

    const DBL2 shift_last = skyTrack_ShiftLast[t];
    // The lookup above uses the rectangle as given, since its corner is the key; only this copy is
    // moved to where the track now stands.
    Rect R = skyRect;
    R.s.x += shift_last.x;
    R.e.x += shift_last.x;
    R.s.y += shift_last.y;
    R.e.y += shift_last.y;

    const double mx = (R.s.x + R.e.x) / 2.0, my = (R.s.y + R.e.y) / 2.0;
    const double LL = M.average_z(Rect(DBL3(R.s.x, R.s.y, R.s.z), DBL3(mx, my, R.e.z)));
    const double LR = M.average_z(Rect(DBL3(mx, R.s.y, R.s.z), DBL3(R.e.x, my, R.e.z)));
    const double UL = M.average_z(Rect(DBL3(R.s.x, my, R.s.z), DBL3(mx, R.e.y, R.e.z)));
    const double UR = M.average_z(Rect(DBL3(mx, my, R.s.z), DBL3(R.e.x, R.e.y, R.e.z)));

    const DBL3 h = M.h;
    // The signed averages are added before taking the magnitude, so opposite quarters cancel. With
    // UL + LL = -1.6 and UR + LR = -0.4 the step is +h.x; equal magnitudes give -h.x, so the
    // rectangle moves on every call.
    const double step_x = std::fabs(UL + LL) > std::fabs(UR + LR) ? h.x : -h.x;
    const double step_y = std::fabs(LL + LR) > std::fabs(UL + UR) ? h.y : -h.y;

    // The reported shift is the midpoint of the old and new displacement, which hides the back and
    // forth of a rectangle around a resting skyrmion. With a cell of 5, a step from 0 to 5 reports
    // 2.5, and the step back to 0 reports 2.5 again.
    const DBL2 shift = shift_last + DBL2(step_x / 2.0, step_y / 2.0);
    skyTrack_ShiftLast[t] = shift_last + DBL2(step_x, step_y);
    skyTrack_Shift[t] = shift;
    return shift;
}

DBL2 SkyrmionTrack::profile_along_x(const MzSource& M, const Rect& W, double y) const
{
    const DBL3 h = M.h;
    // The count is rounded up: a width of 22 with cells of 5 gives 5 samples, the last at 22.5
    // from the start. A rectangle of no width gives no samples and so no crossings.
    const int points = sample_count((W.e.x - W.s.x) / h.x);
    auto x_at = [&](int m) { return W.s.x + (m + 0.5) * h.x; };
    std::vector<double> mz;
    if (points > 0) M.sample(DBL3(x_at(0), y, h.z / 2), DBL3(h.x, 0, 0), points, mz);
    // A source that could not deliver its values leaves the vector short; this is treated as a
    // profile without a skyrmion instead of reading past its end.
    if ((int)mz.size() < points) return DBL2(-1.0, -1.0);
    return two_crossings(
        points, [&](int m) { return mz[m]; }, x_at);
}

DBL2 SkyrmionTrack::profile_along_y(const MzSource& M, const Rect& W, double x) const
{
    const DBL3 h = M.h;
    const int points = sample_count((W.e.y - W.s.y) / h.y);
    auto y_at = [&](int m) { return W.s.y + (m + 0.5) * h.y; };
    std::vector<double> mz;
    if (points > 0) M.sample(DBL3(x, y_at(0), h.z / 2), DBL3(0, h.y, 0), points, mz);
    if ((int)mz.size() < points) return DBL2(-1.0, -1.0);
    return two_crossings(
        points, [&](int m) { return mz[m]; }, y_at);
}

// Searches in three stages, from cheap to costly: the middle row of W, the rows of W, then the
// rows of the whole mesh. W is changed only in the last stage, and stays the whole mesh even if
// nothing is found there, so the caller goes on with the wider rectangle.
DBL2 SkyrmionTrack::find_along_x(const MzSource& M, Rect& W) const
{
    const DBL3 h = M.h, L = M.L;
    DBL2 r = profile_along_x(M, W, wrap((W.s.y + W.e.y) / 2.0, L.y));
    // Two crossings are at least one cell apart, so a successful profile has a positive diameter
    // and a failed one has -1.
    if (r.x > 0.0) return r;

    BestProfile rows;
    for (int t = 0; t < (W.e.y - W.s.y) / h.y; t++) rows.offer(profile_along_x(M, W, wrap(W.s.y + t * h.y, L.y)));
    if (rows.found) return rows.best;

    W = Rect(DBL3(), L);
    BestProfile mesh_rows;
    for (int t = 0; t < L.y / h.y; t++) mesh_rows.offer(profile_along_x(M, W, t * h.y));
    return mesh_rows.best;
}

// Same three stages as find_along_x with the axes exchanged: each column is a profile along y, and
// W widens to the whole mesh only when none of its own columns has two crossings.
DBL2 SkyrmionTrack::find_along_y(const MzSource& M, Rect& W) const
{
    const DBL3 h = M.h, L = M.L;
    DBL2 r = profile_along_y(M, W, wrap((W.s.x + W.e.x) / 2.0, L.x));
    if (r.x > 0.0) return r;

    BestProfile columns;
    for (int t = 0; t < (W.e.x - W.s.x) / h.x; t++) columns.offer(profile_along_y(M, W, wrap(W.s.x + t * h.x, L.x)));
    if (columns.found) return columns.best;

    W = Rect(DBL3(), L);
    BestProfile mesh_columns;
    for (int t = 0; t < L.x / h.x; t++) mesh_columns.offer(profile_along_y(M, W, t * h.x));
    return mesh_columns.best;
}

DBL4 SkyrmionTrack::position_of(const MzSource& M, const Rect& skyRect)
{
    const int t = GetTrackIndex(skyRect, Rect(DBL3(), M.L));
    if (t < 0) return DBL4();

    Rect W = skyTrack_rect[t];
    auto centre_x_on = [&](double cx) {
        // The half width is taken before either edge changes, so the rectangle keeps its size. It
        // may then reach past the mesh edge, which the wrapped sampling allows.
        const double half = (W.e.x - W.s.x) / 2.0;
        W.s.x = cx - half;
        W.e.x = cx + half;
    };
    auto centre_y_on = [&](double cy) {
        const double half = (W.e.y - W.s.y) / 2.0;
        W.s.y = cy - half;
        W.e.y = cy + half;
    };

    // The first x search only serves to place the column for the y search. The x search is
    // repeated after y is centred, because a row away from the centre cuts a shorter chord than
    // the diameter.
    const DBL2 x_first = find_along_x(M, W);
    if (x_first.x < 0.0) return DBL4();
    centre_x_on(x_first.y);

    const DBL2 y_found = find_along_y(M, W);
    if (y_found.x < 0.0) return DBL4();
    centre_y_on(y_found.y);

    const DBL2 x_found = find_along_x(M, W);
    if (x_found.x < 0.0) return DBL4();

    const double dx = x_found.x, cx = x_found.y, dy = y_found.x, cy = y_found.y;
    // The tracking rectangle is replaced only after all three searches succeed, so a failed
    // evaluation keeps the previous one. With dia_mul 2, a diameter of 60 and a centre at 100, the
    // next search covers 40 to 160.
    skyTrack_rect[t] = Rect(DBL3(cx - dx * dia_mul / 2, cy - dy * dia_mul / 2, 0.0),
                            DBL3(cx + dx * dia_mul / 2, cy + dy * dia_mul / 2, M.h.z));
    return DBL4(cx, cy, dx, dy);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// The CPU and GPU sources of Mz

DBL2 SkyrmionTrack::GetSkyrmionShift(VEC_VC<DBL3>& M, const Rect& skyRect)
{
    // Returning here, before shift_of, means that a null rectangle or an empty mesh creates no
    // track.
    if (skyRect.is_null() || !M.linear_size()) return DBL2();
    // Only the averaging function is filled in, as shift_of does not use sample; position_of needs
    // the opposite, so the two kinds of source cannot be exchanged.
    MzSource source{M.h, M.rect.size(), [&M](const Rect& r) { return M.average_nonempty(r).z; }, {}};
    return shift_of(source, skyRect);
}

DBL4 SkyrmionTrack::GetSkyrmionPosition(VEC_VC<DBL3>& M, const Rect& skyRect)
{
    if (skyRect.is_null() || !M.linear_size()) return DBL4();
    const DBL3 L = M.rect.size();
    // the coordinate along the profile is wrapped (the other one comes wrapped)
    auto sample = [&M, L](const DBL3& start, const DBL3& step, int points, std::vector<double>& mz) {
        mz.resize(points);
        for (int m = 0; m < points; m++) {
            DBL3 p = start + step * (double)m;
            if (step.x != 0.0) p.x = wrap(p.x, L.x);
            if (step.y != 0.0) p.y = wrap(p.y, L.y);
            mz[m] = M.weighted_average(p, M.h).z;
        }
    };
    MzSource source{M.h, L, {}, sample};
    return position_of(source, skyRect);
}

DBL2 SkyrmionTrack::GetSkyrmionShiftCUDA(cu_obj<cuVEC_VC<cuReal3>>& Mgpu, const VEC_VC<DBL3>& Mcpu, const Rect& skyRect)
{
    if (skyRect.is_null() || !Mcpu.linear_size() || Mgpu.is_null()) return DBL2();
    auto average_z = [&Mgpu](const Rect& r) { return (double)cuVEC_VC<cuReal3>::average_nonempty(Mgpu.dev(), cuRect(r)).z; };
    MzSource source{Mcpu.h, Mcpu.rect.size(), average_z, {}};
    return shift_of(source, skyRect);
}

DBL4 SkyrmionTrack::GetSkyrmionPositionCUDA(cu_obj<cuVEC_VC<cuReal3>>& Mgpu, const VEC_VC<DBL3>& Mcpu, const Rect& skyRect)
{
    if (skyRect.is_null() || !Mcpu.linear_size() || Mgpu.is_null()) return DBL4();
    // one device array for the profiles of this call, grown when a longer one comes
    cu_arr<float> values;
    auto sample = [&](const DBL3& start, const DBL3& step, int points, std::vector<double>& mz) {
        // Emptied first so that each early return below leaves too few values, which the profile
        // functions report as no crossings.
        mz.clear();
        if (values.size() < (size_t)points && !values.resize((size_t)points)) return;
        cuVEC<cuReal3>::extract_profilevalues_component_z(cuVEC_VC<cuReal3>::base(Mgpu.dev()), (size_t)points, values, cuReal3(start),
                                                          cuReal3(step));
        // The device values are single precision, so they are read into floats and widened to
        // double afterwards.
        std::vector<float> read((size_t)points);
        if (gpu_detail::checked_copy(read.data(), values.data().device_address(), read.size() * sizeof(float),
                                     cudaMemcpyDeviceToHost) != cudaSuccess)
            return;
        mz.assign(read.begin(), read.end());
    };
    MzSource source{Mcpu.h, Mcpu.rect.size(), {}, sample};
    return position_of(source, skyRect);
}

int SkyrmionTrack::UpdateTracks(const std::vector<std::pair<int, Rect>>& output_data)
{
    size_t i = 0;
    // The index advances only past a kept track, since an erase moves the next one into the same
    // place. Indices obtained from GetTrackIndex earlier may therefore no longer fit after this
    // call.
    while (i < skyTrack_Id.size()) {
        bool used = false;
        for (const auto& [datum, rect] : output_data) {
            if ((datum == DATA_SKYSHIFT || datum == DATA_SKYPOS) && std::fabs(rect.s.x - skyTrack_Id[i].x) < EPS &&
                std::fabs(rect.s.y - skyTrack_Id[i].y) < EPS) {
                used = true;
                break;
            }
        }
        if (used) {
            i++;
            continue;
        }
        skyTrack_Id.erase(skyTrack_Id.begin() + i);
        // Each list is checked on its own because it may be shorter than the list of keys.
        if (i < skyTrack_Shift.size()) skyTrack_Shift.erase(skyTrack_Shift.begin() + i);
        if (i < skyTrack_ShiftLast.size()) skyTrack_ShiftLast.erase(skyTrack_ShiftLast.begin() + i);
        if (i < skyTrack_rect.size()) skyTrack_rect.erase(skyTrack_rect.begin() + i);
    }
    return (int)skyTrack_Id.size();
}
