#include "correlation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

// Two passes, the means first: the sums of squared deviations do not lose
// their digits to large means, as a single pass's sums of squares would.
double Correlation(std::span<const double> a, std::span<const double> b) {
  const size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0;
  double meanA = 0, meanB = 0;
  for (size_t i = 0; i < n; ++i) meanA += a[i], meanB += b[i];
  meanA /= double(n), meanB /= double(n);
  double both = 0, onlyA = 0, onlyB = 0;
  for (size_t i = 0; i < n; ++i) {
    both += (a[i] - meanA) * (b[i] - meanB);
    onlyA += (a[i] - meanA) * (a[i] - meanA);
    onlyB += (b[i] - meanB) * (b[i] - meanB);
  }
  return onlyA > 0 && onlyB > 0 ? both / std::sqrt(onlyA * onlyB) : 0;
}
