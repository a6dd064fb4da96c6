// The library's sine and cosine on many angles, beside MPFR and glibc.
//
//   trig_check mpfr COUNT [THREADS]
//     COUNT angles of every magnitude, each result against MPFR's correctly
//     rounded one; prints the time, how many took the fixed-point path, and
//     the angles whose values lie nearest a midpoint between two doubles.
//   trig_check glibc COUNT [FILE]
//     COUNT angles against glibc's sin and cos; MPFR must side with the
//     library on every result where the two differ. With FILE, glibc's
//     results are written there, or, when FILE exists, compared with it:
//     run once as it is and once with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA
//     to count where glibc's two paths differ, and to see the switch work.
//
// Exits 1 when any result differs from MPFR's.

#include <cstdint>

namespace {
thread_local long slow_calls = 0;
}
#define RV_TRIG_ON_SLOW(x) (++slow_calls)
#define RV_MATH_SINCOS
#include <gnu/libc-version.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RV_math.h"
#include "splitmix.h"

namespace {

bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// The angle kinds of tests/test_trig.cpp, and a fifth: [0, 10].
const char* const kind_names[] = {"every finite double", "2^-27 to 2^19", "up to 1000", "2^19 to 2^1023", "[0, 10]"};
constexpr int kinds = 5;

double random_angle(rng* r, int kind) {
    uint64_t bits = next(r);
    uint64_t exponent = 0;
    switch (kind) {
        case 0: exponent = next(r) % 2047; break;
        case 1: exponent = 1023 - 27 + next(r) % 46; break;
        case 2: return (bits >> 63 ? -1 : 1) * uniform(r, 0, 1000);
        case 3: exponent = 1023 + 19 + next(r) % 1005; break;
        default: return uniform(r, 0, 10);
    }
    return std::bit_cast<double>((bits & 0x800fffffffffffffull) | exponent << 52);
}

struct oracle {
    mpfr_t x, s, c, wide, y, ulp;
    oracle() {
        mpfr_inits2(53, x, s, c, y, static_cast<mpfr_ptr>(nullptr));
        mpfr_inits2(400, wide, ulp, static_cast<mpfr_ptr>(nullptr));
    }
    ~oracle() { mpfr_clears(x, s, c, wide, y, ulp, static_cast<mpfr_ptr>(nullptr)); }
    void sin_cos(double a, double* sine, double* cosine) {
        mpfr_set_d(x, a, MPFR_RNDN);
        mpfr_sin_cos(s, c, x, MPFR_RNDN);
        *sine = mpfr_get_d(s, MPFR_RNDN);
        *cosine = mpfr_get_d(c, MPFR_RNDN);
    }
    // log2 of the distance from f(a) to the nearest midpoint between
    // doubles, in units in the last place of the result.
    double hardness(double a, bool cosine) {
        mpfr_set_d(x, a, MPFR_RNDN);
        if (cosine) {
            mpfr_cos(wide, x, MPFR_RNDN);
        } else {
            mpfr_sin(wide, x, MPFR_RNDN);
        }
        double rounded = mpfr_get_d(wide, MPFR_RNDN);
        double gap = std::nextafter(std::fabs(rounded), INFINITY) - std::fabs(rounded);
        mpfr_set_d(y, rounded, MPFR_RNDN);
        mpfr_sub(ulp, wide, y, MPFR_RNDN);  // within half a gap
        mpfr_abs(ulp, ulp, MPFR_RNDN);
        mpfr_div_d(ulp, ulp, gap, MPFR_RNDN);
        mpfr_ui_div(ulp, 1, ulp, MPFR_RNDN);  // ulp := gap / |f - rounded|
        double t = 1 / mpfr_get_d(ulp, MPFR_RNDN);
        return std::log2(0.5 - t);
    }
};

struct hard_case {
    double log2_distance;
    double x;
    bool cosine;
};

int check_mpfr(long count, int threads) {
    std::mutex lock;
    std::vector<hard_case> hardest;
    long failures = 0, slow_total = 0;
    long per_kind_slow[kinds] = {};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        pool.emplace_back([&, t] {
            oracle o;
            rng r = {static_cast<uint64_t>(0x5eed0000 + t)};
            long mine = count / threads + (t < count % threads);
            long my_failures = 0;
            long my_slow[kinds] = {};
            std::vector<hard_case> my_hard;
            for (long n = 0; n < mine; n++) {
                int kind = static_cast<int>(n % kinds);
                double x = random_angle(&r, kind);
                long before = slow_calls;
                double s, c, want_s, want_c;
                rv_sincos(x, &s, &c);
                o.sin_cos(x, &want_s, &want_c);
                if (!same_bits(s, want_s) || !same_bits(c, want_c)) {
                    std::lock_guard<std::mutex> g(lock);
                    if (my_failures++ < 20) std::printf("DIFFERS x = %a: %a %a, MPFR %a %a\n", x, s, c, want_s, want_c);
                }
                if (slow_calls != before) {
                    my_slow[kind]++;
                    for (bool cosine : {false, true}) my_hard.push_back({o.hardness(x, cosine), x, cosine});
                    if (my_hard.size() > 256) {
                        std::sort(my_hard.begin(), my_hard.end(), [](const hard_case& a, const hard_case& b) {
                            return a.log2_distance < b.log2_distance;
                        });
                        my_hard.resize(64);
                    }
                }
            }
            std::lock_guard<std::mutex> g(lock);
            failures += my_failures;
            for (int k = 0; k < kinds; k++) {
                per_kind_slow[k] += my_slow[k];
                slow_total += my_slow[k];
            }
            hardest.insert(hardest.end(), my_hard.begin(), my_hard.end());
        });
    }
    for (std::thread& t : pool) t.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::sort(hardest.begin(), hardest.end(),
              [](const hard_case& a, const hard_case& b) { return a.log2_distance < b.log2_distance; });
    std::printf("%ld angles (%ld sines and cosines) on %d threads in %.1f s: %ld differ from MPFR\n", count, 2 * count,
                threads, seconds, failures);
    std::printf("fixed-point path: %ld angles (1 in %.0f)\n", slow_total,
                slow_total ? double(count) / slow_total : 0.0);
    for (int k = 0; k < kinds; k++) std::printf("  %-20s %ld\n", kind_names[k], per_kind_slow[k]);
    std::printf("nearest a midpoint (log2 of the distance in units in the last place):\n");
    for (std::size_t k = 0; k < hardest.size() && k < 32; k++)
        std::printf("  %s(%a)  %.2f\n", hardest[k].cosine ? "cos" : "sin", hardest[k].x, hardest[k].log2_distance);
    return failures == 0 ? 0 : 1;
}

int check_glibc(long count, const char* file) {
    std::vector<double> glibc(2 * static_cast<std::size_t>(count));
    std::vector<double> kept;
    bool compare = false;
    if (file != nullptr) {
        if (FILE* f = std::fopen(file, "rb")) {
            kept.resize(glibc.size());
            compare = std::fread(kept.data(), sizeof(double), kept.size(), f) == kept.size();
            std::fclose(f);
            if (!compare) {
                std::fprintf(stderr, "%s: not the results of %ld angles\n", file, count);
                return 2;
            }
        }
    }
    oracle o;
    rng r = {0x61bc};
    long differ[kinds] = {}, total[kinds] = {}, library_wrong = 0, glibc_wrong = 0, paths_differ = 0;
    for (long n = 0; n < count; n++) {
        int kind = static_cast<int>(n % kinds);
        double x = random_angle(&r, kind);
        double s, c;
        rv_sincos(x, &s, &c);
        double gs = std::sin(x), gc = std::cos(x);
        glibc[2 * n] = gs;
        glibc[2 * n + 1] = gc;
        if (compare) paths_differ += !same_bits(gs, kept[2 * n]) + !same_bits(gc, kept[2 * n + 1]);
        total[kind] += 2;
        int d = !same_bits(s, gs) + !same_bits(c, gc);
        if (d == 0) continue;
        differ[kind] += d;
        double want_s, want_c;
        o.sin_cos(x, &want_s, &want_c);
        library_wrong += !same_bits(s, want_s) + !same_bits(c, want_c);
        glibc_wrong += (!same_bits(gs, s) && !same_bits(gs, want_s)) + (!same_bits(gc, c) && !same_bits(gc, want_c));
    }
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("glibc %s, GLIBC_TUNABLES=%s\n", gnu_get_libc_version(), tunables ? tunables : "(unset)");
    long all_differ = 0, all = 0;
    for (int k = 0; k < kinds; k++) {
        std::printf("  %-20s %ld of %ld results differ from the library's\n", kind_names[k], differ[k], total[k]);
        all_differ += differ[k];
        all += total[k];
    }
    std::printf("  all: %ld of %ld; MPFR sides with glibc on %ld of them, with the library on %ld\n", all_differ, all,
                all_differ - glibc_wrong, all_differ - library_wrong);
    if (compare) {
        std::printf("  %ld of %ld of glibc's results differ from those in %s\n", paths_differ, all, file);
    } else if (file != nullptr) {
        if (FILE* f = std::fopen(file, "wb")) {
            std::fwrite(glibc.data(), sizeof(double), glibc.size(), f);
            std::fclose(f);
        }
    }
    return library_wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "mpfr") == 0) {
        int threads = argc >= 4 ? std::atoi(argv[3]) : static_cast<int>(std::thread::hardware_concurrency());
        return check_mpfr(std::atol(argv[2]), std::max(threads, 1));
    }
    if (argc >= 3 && std::strcmp(argv[1], "glibc") == 0) {
        return check_glibc(std::atol(argv[2]), argc >= 4 ? argv[3] : nullptr);
    }
    std::fprintf(stderr, "usage: %s mpfr COUNT [THREADS] | glibc COUNT [FILE]\n", argv[0]);
    return 2;
}
