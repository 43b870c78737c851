// Pearson's correlation coefficient, for the tools that compare two curves
// or two stretches of sound.
#pragma once

#include <span>

// The coefficient of the first min(a.size(), b.size()) values of each: 1 for
// curves that follow each other exactly, -1 for mirror images; 0 when there
// are no values or either side is flat.
double Correlation(std::span<const double> a, std::span<const double> b);
