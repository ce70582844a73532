#include "rate/order_stats.h"

#include <algorithm>
#include <bit>

namespace raze {
namespace {

// Maps a double onto an integer key whose order is the IEEE total order.
int64_t total_order_key(double v) {
  const auto bits = std::bit_cast<int64_t>(v);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

std::size_t index_of(std::size_t n, std::size_t num, std::size_t den) { return n * num / den; }

}  // namespace

int64_t pick_sorted(std::vector<int64_t> values, std::size_t num, std::size_t den) {
  if (values.empty()) return 0;
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(index_of(values.size(), num, den));
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

double pick_sorted(std::vector<double> values, std::size_t num, std::size_t den) {
  if (values.empty()) return 0;
  const auto at = values.begin() + static_cast<std::ptrdiff_t>(index_of(values.size(), num, den));
  std::nth_element(values.begin(), at, values.end(),
                   [](double a, double b) { return total_order_key(a) < total_order_key(b); });
  return *at;
}

double ls_slope(const std::vector<std::pair<double, double>>& points) {
  if (points.size() <= 5) return 0;
  const auto n = static_cast<double>(points.size());
  double mx = 0;
  double my = 0;
  for (const auto& [x, y] : points) {
    mx += x;
    my += y;
  }
  mx /= n;
  my /= n;
  double sxy = 0;
  double sxx = 0;
  for (const auto& [x, y] : points) {
    sxy += (x - mx) * (y - my);
    sxx += (x - mx) * (x - mx);
  }
  return sxx == 0 ? 0 : sxy / sxx;
}

}  // namespace raze
