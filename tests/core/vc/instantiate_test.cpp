// Explicit instantiations: every member of the four element types compiles.
#include "core/VEC_VC.h"

#include <gtest/gtest.h>

// Ordinary use compiles only the members that are called; these lines also compile the
// non-template members nobody calls, so an error in one stops the build.
template class VEC_VC<double>;
template class VEC_VC<DBL3>;
template class VEC_VC<float>;
template class VEC_VC<FLT3>;

// Instantiating the class leaves out its member templates, so each pairing of element type and
// shape mesh type needs its own line.
template bool VEC_VC<double>::assign_with_shape(const DBL3&, const Rect&, double, const VEC_VC<double>&);
template bool VEC_VC<double>::assign_with_shape(const DBL3&, const Rect&, double, const VEC_VC<DBL3>&);
template bool VEC_VC<DBL3>::assign_with_shape(const DBL3&, const Rect&, DBL3, const VEC_VC<DBL3>&);
template bool VEC_VC<DBL3>::assign_with_shape(const DBL3&, const Rect&, DBL3, const VEC_VC<double>&);
// The shape mesh's element type is deduced from the last parameter.
template bool VEC_VC<double>::resize_with_shape(const DBL3&, const Rect&, const VEC_VC<double>&);
template bool VEC_VC<double>::resize_with_shape(const DBL3&, const Rect&, const VEC_VC<DBL3>&);
template bool VEC_VC<DBL3>::resize_with_shape(const DBL3&, const Rect&, const VEC_VC<DBL3>&);
template bool VEC_VC<DBL3>::resize_with_shape(const DBL3&, const Rect&, const VEC_VC<double>&);
