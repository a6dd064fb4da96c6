// Exact comparison of doubles for the tests: equal bits, so +0 and -0 differ
// and a result one unit in the last place off fails. An expected NaN accepts
// any NaN, since its sign and payload are not part of any result.
#ifndef RAVOLT_TESTS_EXACT_H
#define RAVOLT_TESTS_EXACT_H

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>

#include "RV_structs.h"

inline ::testing::AssertionResult same_double(double actual, double expected) {
    if (std::isnan(expected) ? std::isnan(actual)
                             : std::bit_cast<uint64_t>(actual) == std::bit_cast<uint64_t>(expected)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::setprecision(17) << actual << " where " << expected << " is expected";
}

inline ::testing::AssertionResult same_vector(RV_vector_2 actual, RV_vector_2 expected) {
    auto x = same_double(actual.x, expected.x);
    auto y = same_double(actual.y, expected.y);
    if (x && y) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::setprecision(17) << "(" << actual.x << ", " << actual.y << ") where ("
                                         << expected.x << ", " << expected.y << ") is expected";
}

#endif  // RAVOLT_TESTS_EXACT_H
