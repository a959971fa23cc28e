#pragma once

// The image window of a periodic tensor element, written out for the reference sums of the tests:
// position i of period n stands for the offset nearest to zero, and the window of that offset is
// symmetric about zero (2 images + 2 terms for the offset n/2 of an even period).

namespace tensor_test {

inline int centred(int i, int n) { return 2 * i <= n ? i : i - n; }

inline int first_image(int offset, int n, int images) { return (images && 2 * offset == n) ? -images - 1 : -images; }

} // namespace tensor_test
