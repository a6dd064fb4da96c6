// The library's sine and cosine against MPFR, which rounds correctly by
// construction: every result must be MPFR's, bit for bit. The header's copy
// is checked here on ten million angles across every magnitude, the angles
// nearest multiples of pi/2 and the hardest to round; the library's own
// copy, in v2_rot and the motion step, is then held to this one on every
// build of it.

#include <cstdint>

namespace {
thread_local long slow_calls = 0;  // angles that took the fixed-point path
}
#define RV_TRIG_ON_SLOW(x) (++slow_calls)
#define RV_MATH_SINCOS
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "RV_functions.h"
#include "RV_math.h"
#include "splitmix.h"
#include "trig_hard_cases.h"
#include "trig_near_multiples.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// sin and cos of a double, correctly rounded by MPFR; one per thread.
class oracle {
   public:
    oracle() { mpfr_inits2(53, x_, s_, c_, static_cast<mpfr_ptr>(nullptr)); }
    ~oracle() { mpfr_clears(x_, s_, c_, static_cast<mpfr_ptr>(nullptr)); }
    oracle(const oracle&) = delete;
    oracle& operator=(const oracle&) = delete;
    void sin_cos(double x, double* s, double* c) {
        mpfr_set_d(x_, x, MPFR_RNDN);
        mpfr_sin_cos(s_, c_, x_, MPFR_RNDN);
        *s = mpfr_get_d(s_, MPFR_RNDN);
        *c = mpfr_get_d(c_, MPFR_RNDN);
    }

   private:
    mpfr_t x_, s_, c_;
};

bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Empty when rv_sincos, or the fixed-point path alone, gives MPFR's bits.
std::string disagreement(oracle* o, double x, bool slow_path = false) {
    double s, c, want_s, want_c;
    if (slow_path) {
        rv_trig_slow(x, &s, &c);
    } else {
        rv_sincos(x, &s, &c);
    }
    o->sin_cos(x, &want_s, &want_c);
    if (same_bits(s, want_s) && same_bits(c, want_c)) return "";
    char line[200];
    std::snprintf(line, sizeof line, "x = %a: sin %a, cos %a where MPFR gives %a, %a%s", x, s, c, want_s, want_c,
                  slow_path ? " (fixed-point path)" : "");
    return line;
}

// A random angle of one of four kinds, each drawn by its bits.
double random_angle(rng* r, int kind) {
    uint64_t bits = next(r);
    uint64_t exponent = 0;
    switch (kind) {
        case 0:  // every finite double, subnormals included
            exponent = next(r) % 2047;
            break;
        case 1:  // below 2^19, every binade from 2^-27
            exponent = 1023 - 27 + next(r) % 46;
            break;
        case 2:  // what a scene turns through: up to 1000 radians
            return (bits >> 63 ? -1 : 1) * uniform(r, 0, 1000);
        default:  // 2^19 to 2^1023, reduced by the bits of 2/pi
            exponent = 1023 + 19 + next(r) % 1005;
            break;
    }
    return std::bit_cast<double>((bits & 0x800fffffffffffffull) | exponent << 52);
}

TEST(Trig, SpecialValues) {
    struct row {
        const char* name;
        double x;
    };
    const row rows[] = {
        {"smallest subnormal", std::numeric_limits<double>::denorm_min()},
        {"largest subnormal", std::nextafter(DBL_MIN, 0.0)},
        {"smallest normal", DBL_MIN},
        {"below 2^-27, where sin x = x", std::nextafter(0x1p-27, 0.0)},
        {"2^-27", 0x1p-27},
        {"2^-26", 0x1p-26},
        {"pi/512 rounded, the table's half step", 0x1.921fb54442d18p-8},
        {"pi/4 rounded", 0x1.921fb54442d18p-1},
        {"pi/2 rounded", 0x1.921fb54442d18p+0},
        {"pi rounded", 0x1.921fb54442d18p+1},
        {"below 2^19, the last Cody-Waite angle", std::nextafter(0x1p19, 0.0)},
        {"2^19, the first reduced by the bits of 2/pi", 0x1p19},
        {"largest double", DBL_MAX},
        {"1e22", 1e22},
        {"2^1023", 0x1p1023},
    };
    oracle o;
    for (const row& r : rows) {
        for (double x : {r.x, -r.x}) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(disagreement(&o, x), "");
            if (std::fabs(x) >= 0x1p-27) {
                EXPECT_EQ(disagreement(&o, x, true), "");
            }
        }
    }

    // Zeros keep their sign in sin; non-finite angles give NaN.
    double s, c;
    rv_sincos(0.0, &s, &c);
    EXPECT_TRUE(same_bits(s, 0.0) && same_bits(c, 1.0));
    rv_sincos(-0.0, &s, &c);
    EXPECT_TRUE(same_bits(s, -0.0) && same_bits(c, 1.0));
    for (double x : {kInf, -kInf, kNaN}) {
        rv_sincos(x, &s, &c);
        EXPECT_TRUE(std::isnan(s) && std::isnan(c)) << x;
    }
}

// Where x lies nearest a multiple of pi/2 the reduction cancels the most
// bits, down to 2^-60.89 from it; both paths, both signs.
TEST(Trig, NearestToMultiplesOfHalfPi) {
    oracle o;
    for (const auto& row : trig_near_multiples) {
        for (double x : {row.x, -row.x}) {
            EXPECT_EQ(disagreement(&o, x), "");
            EXPECT_EQ(disagreement(&o, x, true), "");
        }
    }
}

// Angles whose sine or cosine lies nearest a midpoint between two doubles,
// down to 2^-53.8 units in the last place from it: the fast path must give
// them up, and the fixed-point path round them.
TEST(Trig, HardestToRound) {
    oracle o;
    for (const auto& row : trig_hard_cases) {
        for (double x : {row.x, -row.x}) {
            SCOPED_TRACE(testing::Message() << std::hexfloat << x);
            long before = slow_calls;
            EXPECT_EQ(disagreement(&o, x), "");
            EXPECT_EQ(slow_calls - before, 1) << "the fast path kept it";
            EXPECT_EQ(disagreement(&o, x, true), "");
        }
    }
}

// The fixed-point path runs for about one angle in 4,000: here it runs
// alone, on angles of every kind.
TEST(Trig, FixedPointPathOnRandomAngles) {
    oracle o;
    rng r = {99};
    int failures = 0;
    for (int n = 0; n < 100000 && failures < 10; n++) {
        double x = random_angle(&r, n % 4);
        if (!(std::fabs(x) >= 0x1p-27) || !std::isfinite(x)) continue;
        std::string why = disagreement(&o, x, true);
        if (!why.empty()) {
            ADD_FAILURE() << why;
            failures++;
        }
    }
}

// Ten million angles, a quarter of each kind, on two threads.
TEST(Trig, TenMillionAnglesAcrossEveryMagnitude) {
    constexpr long per_thread = 5000000;
    struct result {
        long slow = 0;
        std::vector<std::string> failures;
    } results[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; t++) {
        threads.emplace_back([t, &results] {
            oracle o;
            rng r = {static_cast<uint64_t>(1000 + t)};
            long before = slow_calls;
            for (long n = 0; n < per_thread; n++) {
                std::string why = disagreement(&o, random_angle(&r, static_cast<int>(n % 4)));
                if (!why.empty() && results[t].failures.size() < 10) results[t].failures.push_back(why);
            }
            results[t].slow = slow_calls - before;
        });
    }
    for (std::thread& t : threads) t.join();
    for (const result& res : results) {
        for (const std::string& why : res.failures) ADD_FAILURE() << why;
    }
    long slow = results[0].slow + results[1].slow;
    std::printf("fixed-point path: %ld of %ld angles\n", slow, 2 * per_thread);
    RecordProperty("slow_path_angles", std::to_string(slow));
    EXPECT_LT(slow, 2 * per_thread / 1000);  // about one in 4,000
}

// The library's v2_rot and motion step take the same sine and cosine: the
// world point of local (1, 0) turned by x is (cos x, sin x) exactly.
TEST(TrigLibrary, RotationAndMotionStepTakeTheseFunctions) {
    RV_shape* shape = RV_new_shape();
    RV_scene* scene = RV_new_scene();
    ASSERT_TRUE(shape != nullptr && scene != nullptr);
    shape->point_count = 1;
    shape->points[0] = {1, 0};
    shape->flags = RV_SHAPE_IS_STATIC;
    scene->shapes = &shape;
    scene->shape_count = 1;
    rng r = {7};
    int failures = 0;
    for (int n = 0; n < 200000 && failures < 10; n++) {
        double x = random_angle(&r, n % 4);
        if (std::fabs(x) < 0x1p-27) x = 0.5;  // sin x = x, and adding (0, 0) would turn -0 into +0
        shape->angle = x;
        RV_tick(scene, 0.0);
        double sine, cosine;
        rv_sincos(x, &sine, &cosine);
        RV_vector_2 turned = v2_rot({1, 0}, {0, 0}, x);
        RV_vector_2 world = shape->transformed_points[0];
        if (!same_bits(turned.x, cosine) || !same_bits(turned.y, sine) || !same_bits(world.x, cosine) ||
            !same_bits(world.y, sine)) {
            ADD_FAILURE() << std::hexfloat << "angle " << x << ": v2_rot (" << turned.x << ", " << turned.y
                          << "), world point (" << world.x << ", " << world.y << "), rv_sincos (" << cosine << ", "
                          << sine << ")";
            failures++;
        }
    }
}

}  // namespace
