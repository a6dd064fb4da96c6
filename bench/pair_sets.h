// The benchmarks' pairs of polygons, shared by ravolt_bench and
// query_stats: the same generator and seeds, so both see the same pairs.
#ifndef RAVOLT_BENCH_PAIR_SETS_H
#define RAVOLT_BENCH_PAIR_SETS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RV_functions.h"
#include "splitmix.h"

namespace {

const double kTau = 6.283185307179586;

// A convex polygon in its local frame, clockwise with y up, and its pose.
struct polygon {
    std::vector<RV_vector_2> local;
    double inradius;
    double circumradius;
    RV_vector_2 position;
    double angle;
};

inline polygon make_box(rng* r) {
    double hx = uniform(r, 20, 60), hy = uniform(r, 20, 60);
    return {{{-hx, -hy}, {-hx, hy}, {hx, hy}, {hx, -hy}}, std::min(hx, hy), std::hypot(hx, hy), {0, 0}, 0};
}

inline polygon make_ngon(rng* r, int n) {
    double radius = uniform(r, 20, 60);
    polygon p = {{}, radius * std::cos(kTau / (2 * n)), radius, {0, 0}, 0};
    for (int k = 0; k < n; k++) {
        double a = -kTau * k / n;  // clockwise
        p.local.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    return p;
}

struct pair_geometry {
    polygon a, b;
};

// apart: the circumcircles are separated; overlapping: the incircles meet.
inline std::vector<pair_geometry> make_pairs(uint64_t seed, int n, bool apart, int count = 4096) {
    rng r = {seed};
    std::vector<pair_geometry> pairs;
    for (int k = 0; k < count; k++) {
        pair_geometry g = {n == 4 ? make_box(&r) : make_ngon(&r, n), n == 4 ? make_box(&r) : make_ngon(&r, n)};
        double reach = apart ? (g.a.circumradius + g.b.circumradius) * uniform(&r, 1.05, 1.6)
                             : (g.a.inradius + g.b.inradius) * uniform(&r, 0.2, 0.95);
        double direction = uniform(&r, 0, kTau);
        g.a.position = {uniform(&r, -100, 100), uniform(&r, -100, 100)};
        g.b.position = {g.a.position.x + reach * std::cos(direction), g.a.position.y + reach * std::sin(direction)};
        g.a.angle = uniform(&r, -3.2, 3.2);
        g.b.angle = uniform(&r, -3.2, 3.2);
        pairs.push_back(g);
    }
    return pairs;
}

// More than four points take arrays of their own, and the default square's
// go back: a program that replaces them would do so, and kept they would
// spread the shapes over half as much memory again (the 8-gons' working
// set then misses the caches: 560 to 660 ns a query against 420 to 450).
inline RV_shape* ravolt_shape(const polygon& p) {
    RV_shape* s = RV_new_shape();
    int n = static_cast<int>(p.local.size());
    if (n > 4) {
        std::free(s->points);
        std::free(s->transformed_points);
        s->points = static_cast<RV_vector_2*>(std::malloc(n * sizeof(RV_vector_2)));
        s->transformed_points = static_cast<RV_vector_2*>(std::malloc(n * sizeof(RV_vector_2)));
    }
    s->point_count = static_cast<uint16_t>(n);
    std::copy(p.local.begin(), p.local.end(), s->points);
    s->position = p.position;
    s->angle = p.angle;
    s->flags = RV_SHAPE_IS_STATIC;
    return s;
}

// The seed of each pair set, by point count and kind.
inline uint64_t pair_seed(int n, bool apart) { return 1000 + 2 * n + (apart ? 1 : 0); }

}  // namespace

#endif
