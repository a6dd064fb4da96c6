// One hash for whole runs: FNV-1a over 64-bit values, not bytes, so a
// big-endian machine gives the same figures. Shared by the golden scenes,
// the determinism test and the tests of ticks on threads.
#ifndef RAVOLT_TESTS_VALUE_HASH_H
#define RAVOLT_TESTS_VALUE_HASH_H

#include <cstdint>
#include <cstring>

#include "RV_structs.h"

struct value_hash {
    uint64_t value = 0xcbf29ce484222325ull;
    void mix(uint64_t word) {
        value ^= word;
        value *= 0x100000001b3ull;
    }
    // Every NaN counts as one: which NaN an operation propagates is not
    // fixed by IEEE, and processors and operand orders differ in it. The
    // sign of zero is kept.
    void mix(double v) {
        uint64_t bits = 0x7ff8000000000000ull;
        if (v == v) std::memcpy(&bits, &v, sizeof bits);
        mix(bits);
    }
    void mix(RV_vector_2 v) {
        mix(v.x);
        mix(v.y);
    }
};

#endif  // RAVOLT_TESTS_VALUE_HASH_H
