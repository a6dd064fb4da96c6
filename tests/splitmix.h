// splitmix64: the same numbers on every platform, unlike <random>'s
// distributions, so hashes and benchmark geometry stay fixed. Shared by the
// determinism test and the benchmarks.
#ifndef RAVOLT_TESTS_SPLITMIX_H
#define RAVOLT_TESTS_SPLITMIX_H

#include <cstdint>

struct rng {
    uint64_t state;
};

inline uint64_t next(rng* r) {
    uint64_t z = (r->state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Uniform in [lo, hi), from the top 53 bits.
inline double uniform(rng* r, double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(next(r) >> 11) * 0x1p-53);
}

#endif
