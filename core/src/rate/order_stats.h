#pragma once
// Small order statistics the rate controller takes over its sample windows.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace raze {

// The element at index floor(num * n / den) of the values sorted ascending (num < den); 0 when
// empty.
// Takes the vector by value because it reorders it.
int64_t pick_sorted(std::vector<int64_t> values, std::size_t num, std::size_t den);

// Same for doubles, ordered by IEEE total order so a stray NaN cannot break the sort.
double pick_sorted(std::vector<double> values, std::size_t num, std::size_t den);

// Least-squares slope of y against x over (x, y) points: sum((x-mx)(y-my)) / sum((x-mx)^2).
// 0 for 5 points or fewer, or when every x is the same.
double ls_slope(const std::vector<std::pair<double, double>>& points);

}  // namespace raze
