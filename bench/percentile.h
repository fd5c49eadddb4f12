#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bina::bench {

// The value at fraction p (0 = least, 1 = most) of the sample, nearest rank; 0 for none.
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

}  // namespace bina::bench
