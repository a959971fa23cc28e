#pragma once

// SkyrmionTrack: the tracks behind the skyshift and skypos outputs of a magnetic mesh.
//
// A track is keyed by the (x, y) start corner of the output's rectangle and follows the
// skyrmion from one evaluation to the next: skyshift moves its rectangle by one cell in x and
// in y towards the half with the smaller |Mz| and reports the accumulated shift; skypos finds
// the two sign changes of Mz along x and along y through the tracked centre and re-centres its
// tracking rectangle there. A skyshift and a skypos output of the same start corner share one
// track. Rectangles, keys and positions are relative to the mesh; saved with the mesh.

#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/Rect.h"
#include "core/VAL.h"
#include "core/VEC_VC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"
#include "state/ProgramState.h"

// output-data quantity ids that use a track
inline constexpr int DATA_SKYSHIFT = 27;
inline constexpr int DATA_SKYPOS = 35;

class SkyrmionTrack : public ProgramState<SkyrmionTrack,
                                          std::tuple<double, std::vector<DBL2>, std::vector<DBL2>, std::vector<DBL2>,
                                                     std::vector<Rect>>,
                                          std::tuple<>> {
public:
    // the found diameters times this size the skypos tracking rectangle
    double dia_mul = 2.0;
    // per track: key (start corner of the output rectangle), last shift returned, accumulated
    // displacement of the skyshift rectangle, skypos tracking rectangle
    std::vector<DBL2> skyTrack_Id, skyTrack_Shift, skyTrack_ShiftLast;
    std::vector<Rect> skyTrack_rect;

    SkyrmionTrack();
    SkyrmionTrack(const SkyrmionTrack&) = delete;
    SkyrmionTrack& operator=(const SkyrmionTrack&) = delete;

    // brings every list to the number of keys (new shifts (0, 0), new rectangles null)
    void after_load() override;

    // index of the rectangle's track, made when new; -1 when the rectangle is not in the mesh
    int GetTrackIndex(const Rect& skyRect, const Rect& meshRect);

    // accumulated shift (m) of the skyrmion of the rectangle's track; (0, 0) when untracked
    DBL2 GetSkyrmionShift(VEC_VC<DBL3>& M, const Rect& skyRect);
    // (centre x, centre y, diameter x, diameter y) in m; zeros when no skyrmion is found
    DBL4 GetSkyrmionPosition(VEC_VC<DBL3>& M, const Rect& skyRect);

    // The same from the GPU twin's magnetisation Mgpu; Mcpu gives the geometry (cell size and
    // rectangle) and the cell count, which Mgpu has.
    DBL2 GetSkyrmionShiftCUDA(cu_obj<cuVEC_VC<cuReal3>>& Mgpu, const VEC_VC<DBL3>& Mcpu, const Rect& skyRect);
    DBL4 GetSkyrmionPositionCUDA(cu_obj<cuVEC_VC<cuReal3>>& Mgpu, const VEC_VC<DBL3>& Mcpu, const Rect& skyRect);

    // keeps the tracks that some skyshift or skypos entry (quantity id, rectangle) uses; returns
    // the number of tracks left
    int UpdateTracks(const std::vector<std::pair<int, Rect>>& output_data);

private:
    // Where the tracks read the magnetisation: the cell size, the mesh size, the average of Mz over
    // the non-empty cells of a relative rectangle, and Mz at points start + m step (m < points),
    // each wrapped into the mesh and averaged over one cell size around it.
    struct MzSource {
        DBL3 h, L;
        std::function<double(const Rect&)> average_z;
        std::function<void(const DBL3& start, const DBL3& step, int points, std::vector<double>& mz)> sample;
    };

    DBL2 shift_of(const MzSource& M, const Rect& skyRect);
    DBL4 position_of(const MzSource& M, const Rect& skyRect);
    // (diameter, centre) along x through the working rectangle W, or (-1, -1)
    DBL2 find_along_x(const MzSource& M, Rect& W) const;
    DBL2 find_along_y(const MzSource& M, Rect& W) const;
    DBL2 profile_along_x(const MzSource& M, const Rect& W, double y) const;
    DBL2 profile_along_y(const MzSource& M, const Rect& W, double x) const;
};
