// Figures of a benchmark's repeated rounds: the fastest and the median of one side's times.
#pragma once

#include <algorithm>
#include <vector>

inline double Smallest(const std::vector<double>& Values)
{
    return Values.empty() ? 0.0 : *std::min_element(Values.begin(), Values.end());
}

inline double Median(std::vector<double> Values)
{
    if (Values.empty())
        return 0.0;
    std::sort(Values.begin(), Values.end());
    const size_t n = Values.size();
    return n % 2 == 1 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}
