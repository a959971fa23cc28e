/*
 * Holds the one instantiation that the header's extern template declaration relies on.
 */
#include "modules/RoughnessKernel.h"

#include "modules/Roughness.h"

template class RoughnessKernel<Roughness>;
