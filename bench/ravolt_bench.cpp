// libravolt beside Box2D 2.4 and Chipmunk2D 7 on the same geometry, and
// beside Box2D v3 when the build was given one (box2d_v3.h).
//
//   ravolt_bench [google benchmark flags]   times every case, then prints
//                                           the table of ratios
//   ravolt_bench --callgrind                under valgrind --tool=callgrind:
//                                           one stats dump per case, for
//                                           instruction counts per call
//   ravolt_bench --scaling                  only the table of whole ticks
//                                           against N
//   ravolt_bench --queries                  only the table of the scene's
//                                           queries against N
//
// Every pair set is drawn from a fixed seed and cycled through a few
// thousand different pairs, so that no single pair sits in the branch
// predictor; every engine sees the same pairs in the same order.

// The vector operations compiled in here too, as the launcher does, so that
// the contact point's formula below inlines them like the library's own code.
#define RV_MATH_IMPLEMENTATION
#include "RV_functions.h"
#include "RV_math.h"
#include "RV_workers.h"
#include "box2d_v3.h"
#include "demo_scene.h"
#include "motion.h"
#include "splitmix.h"
#include "pair_sets.h"
#include "reference.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <chipmunk/chipmunk.h>

#include <SDL.h>

#include <dlfcn.h>
#include <sched.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define HAVE_CALLGRIND 1
#endif

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Without a frame buffer the markers have nowhere to go: drawing is off.
struct drawing_off {
    uint32_t* kept = RV_get_context()->sdl.frame_buffer;
    drawing_off() { RV_get_context()->sdl.frame_buffer = nullptr; }
    ~drawing_off() { RV_get_context()->sdl.frame_buffer = kept; }
};

struct ravolt_pairs {
    std::vector<RV_shape*> a, b;
};

ravolt_pairs make_ravolt(const std::vector<pair_geometry>& pairs) {
    ravolt_pairs out;
    drawing_off off;
    for (const pair_geometry& g : pairs) {
        RV_shape* two[2] = {ravolt_shape(g.a), ravolt_shape(g.b)};
        RV_scene scene = {two, 2, {0, 0}};
        RV_tick(&scene, 0);  // the world points, by the library's own transform
        out.a.push_back(two[0]);
        out.b.push_back(two[1]);
    }
    return out;
}

struct box2d_pairs {
    std::vector<b2PolygonShape> a, b;
    std::vector<b2Transform> xa, xb;
};

b2PolygonShape box2d_shape(const polygon& p) {
    std::vector<b2Vec2> v;
    for (RV_vector_2 q : p.local) v.push_back(b2Vec2(static_cast<float>(q.x), static_cast<float>(q.y)));
    b2PolygonShape s;
    s.Set(v.data(), static_cast<int32>(v.size()));
    return s;
}

b2Transform box2d_pose(const polygon& p) {
    return b2Transform(b2Vec2(static_cast<float>(p.position.x), static_cast<float>(p.position.y)),
                       b2Rot(static_cast<float>(p.angle)));
}

box2d_pairs make_box2d(const std::vector<pair_geometry>& pairs) {
    box2d_pairs out;
    for (const pair_geometry& g : pairs) {
        out.a.push_back(box2d_shape(g.a));
        out.b.push_back(box2d_shape(g.b));
        out.xa.push_back(box2d_pose(g.a));
        out.xb.push_back(box2d_pose(g.b));
    }
    return out;
}

struct chipmunk_pairs {
    std::vector<cpShape*> a, b;
};

cpShape* chipmunk_shape(const polygon& p) {
    std::vector<cpVect> v;
    for (RV_vector_2 q : p.local) v.push_back(cpv(q.x, q.y));
    cpBody* body = cpBodyNewStatic();
    cpBodySetPosition(body, cpv(p.position.x, p.position.y));
    cpBodySetAngle(body, p.angle);
    cpShape* s = cpPolyShapeNew(body, static_cast<int>(v.size()), v.data(), cpTransformIdentity, 0);
    cpShapeUpdate(s, cpTransformRigid(cpv(p.position.x, p.position.y), p.angle));
    return s;
}

chipmunk_pairs make_chipmunk(const std::vector<pair_geometry>& pairs) {
    chipmunk_pairs out;
    for (const pair_geometry& g : pairs) {
        out.a.push_back(chipmunk_shape(g.a));
        out.b.push_back(chipmunk_shape(g.b));
    }
    return out;
}

// The bench's polygons as v3 takes them: the points stay the polygons'.
std::vector<v3_shape> v3_shapes(const std::vector<polygon>& polygons) {
    std::vector<v3_shape> out;
    for (const polygon& p : polygons) {
        out.push_back({p.local.data(), static_cast<int>(p.local.size()), p.position, p.angle});
    }
    return out;
}

v3_pairs* make_v3(const std::vector<pair_geometry>& pairs) {
    std::vector<polygon> a, b;
    for (const pair_geometry& g : pairs) {
        a.push_back(g.a);
        b.push_back(g.b);
    }
    return v3_make_pairs(v3_shapes(a).data(), v3_shapes(b).data(), static_cast<int>(pairs.size()));
}

// One pair set seen by every engine, each engine's shapes made in a run of
// allocations of its own, apart from the others'.
struct pair_set {
    std::vector<pair_geometry> geometry;
    ravolt_pairs ravolt;
    box2d_pairs box2d;
    chipmunk_pairs chipmunk;
    v3_pairs* v3 = nullptr;  // NULL without v3
};

pair_set* pairs_of(int n, bool apart) {
    static std::map<std::pair<int, bool>, pair_set*> sets;
    pair_set*& set = sets[{n, apart}];
    if (set == nullptr) {
        set = new pair_set;
        set->geometry = make_pairs(pair_seed(n, apart), n, apart);
        set->ravolt = make_ravolt(set->geometry);
        if (n <= 8) set->box2d = make_box2d(set->geometry);  // b2_maxPolygonVertices is 8
        set->chipmunk = make_chipmunk(set->geometry);
        if (n <= 8) set->v3 = make_v3(set->geometry);  // so is v3's B2_MAX_POLYGON_VERTICES
    }
    return set;
}

// ---- Cases 1 to 3: one pair at a time ----

std::size_t cycle(std::size_t k) {
    return k & 4095;
}

double run_ravolt_queries(const pair_set* s, std::size_t count) {
    double sum = 0;
    for (std::size_t k = 0; k < count; k++) {
        std::size_t i = cycle(k);
        sum += project_points(s->ravolt.a[i], s->ravolt.b[i]).penetration;
    }
    return sum;
}

int run_box2d_collide(const pair_set* s, std::size_t count) {
    int points = 0;
    for (std::size_t k = 0; k < count; k++) {
        std::size_t i = cycle(k);
        b2Manifold m;
        b2CollidePolygons(&m, &s->box2d.a[i], s->box2d.xa[i], &s->box2d.b[i], s->box2d.xb[i]);
        points += m.pointCount;
    }
    return points;
}

int run_box2d_overlap(const pair_set* s, std::size_t count) {
    int hits = 0;
    for (std::size_t k = 0; k < count; k++) {
        std::size_t i = cycle(k);
        hits += b2TestOverlap(&s->box2d.a[i], 0, &s->box2d.b[i], 0, s->box2d.xa[i], s->box2d.xb[i]);
    }
    return hits;
}

int run_chipmunk(const pair_set* s, std::size_t count) {
    int points = 0;
    for (std::size_t k = 0; k < count; k++) {
        std::size_t i = cycle(k);
        points += cpShapesCollide(s->chipmunk.a[i], s->chipmunk.b[i]).count;
    }
    return points;
}

enum engine { RAVOLT_OFF, RAVOLT_ON, BOX2D_COLLIDE, BOX2D_OVERLAP, CHIPMUNK, BOX2D3_COLLIDE };

void BM_pair(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    bool apart = state.range(1) != 0;
    engine e = static_cast<engine>(state.range(2));
    pair_set* s = pairs_of(n, apart);
    const std::size_t batch = 4096;
    for (auto _ : state) {
        switch (e) {
        case RAVOLT_OFF: {
            drawing_off off;
            benchmark::DoNotOptimize(run_ravolt_queries(s, batch));
            break;
        }
        case RAVOLT_ON: benchmark::DoNotOptimize(run_ravolt_queries(s, batch)); break;
        case BOX2D_COLLIDE: benchmark::DoNotOptimize(run_box2d_collide(s, batch)); break;
        case BOX2D_OVERLAP: benchmark::DoNotOptimize(run_box2d_overlap(s, batch)); break;
        case CHIPMUNK: benchmark::DoNotOptimize(run_chipmunk(s, batch)); break;
        case BOX2D3_COLLIDE: benchmark::DoNotOptimize(v3_collide(s->v3, batch)); break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch));
}

// ---- The contact point alone ----

// What filling contact_point adds to each query of the overlapping boxes,
// which cannot be switched off in the library: its written formula (the
// reference model's), here outside the query, on the edges that the query
// chose for the same pairs.
struct contact_edges {
    std::vector<projected_points_data> chosen;
    std::vector<RV_vector_2> u;  // the reference edge's unit normal, as the query has it
};

const contact_edges& overlapping_box_edges() {
    static contact_edges* edges = nullptr;
    if (edges == nullptr) {
        edges = new contact_edges;
        const pair_set* s = pairs_of(4, false);
        drawing_off off;
        for (std::size_t i = 0; i < s->ravolt.a.size(); i++) {
            projected_points_data data = project_points(s->ravolt.a[i], s->ravolt.b[i]);
            if (data.penetration == 0.0) continue;
            const RV_shape* r = data.reference_shape;
            int ri = data.reference_line_index;
            edges->chosen.push_back(data);
            edges->u.push_back(reference::edge_normal(r->transformed_points[ri], reference::edge_end(r, ri)));
        }
    }
    return *edges;
}

double run_contact_points(const contact_edges& e, std::size_t count) {
    double sum = 0;
    for (std::size_t k = 0, i = 0; k < count; k++, i = i + 1 < e.chosen.size() ? i + 1 : 0) {
        const projected_points_data& c = e.chosen[i];
        RV_vector_2 point = reference::contact_point(c.reference_shape, c.reference_line_index, c.incident_shape,
                                                     c.incident_line_index, e.u[i]);
        sum += point.x + point.y;
    }
    return sum;
}

void BM_contact_point(benchmark::State& state) {
    const contact_edges& e = overlapping_box_edges();
    const std::size_t batch = 4096;
    for (auto _ : state) {
        benchmark::DoNotOptimize(run_contact_points(e, batch));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * batch));
}

// ---- Case 4: the whole pass over N scattered boxes ----

struct scattered {
    std::vector<polygon> boxes;
    std::vector<double> spin;
};

scattered make_scattered(int n) {
    rng r = {4242};
    scattered out;
    for (int k = 0; k < n; k++) {
        double hx = uniform(&r, 2, 8), hy = uniform(&r, 2, 8);
        out.boxes.push_back({{{-hx, -hy}, {-hx, hy}, {hx, hy}, {hx, -hy}},
                             std::min(hx, hy),
                             std::hypot(hx, hy),
                             {uniform(&r, -240, 240), uniform(&r, -240, 240)},
                             uniform(&r, -3.2, 3.2)});
        out.spin.push_back(uniform(&r, -3, 3));
    }
    return out;
}

const double kStep = 1.0 / 60.0;

double pairs_in(int n) {
    return static_cast<double>(n) * (n - 1) / 2;
}

struct ravolt_world {
    RV_scene scene;
    std::vector<RV_shape*> shapes;
};

ravolt_world* make_ravolt_world(int n) {
    scattered s = make_scattered(n);
    ravolt_world* w = new ravolt_world;
    for (int k = 0; k < n; k++) {
        RV_shape* shape = ravolt_shape(s.boxes[k]);
        shape->flags = 0;
        shape->angular_veclocity = s.spin[k];
        w->shapes.push_back(shape);
    }
    w->scene = {w->shapes.data(), static_cast<uint16_t>(n), {0, 0}};
    return w;
}

void BM_ravolt_tick(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    ravolt_world* w = make_ravolt_world(n);
    for (auto _ : state) {
        RV_tick(&w->scene, kStep);
    }
    state.counters["ns_per_pair"] = benchmark::Counter(
        pairs_in(n) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The motion step alone, the library's own (motion.h) against the same step
// with glibc's sincos.
void glibc_sincos(double x, double* s, double* c) { sincos(x, s, c); }

void motion_step(RV_scene* scene, double deltatime, bool glibc) {
    if (glibc) {
        move_slots<glibc_sincos>(scene, deltatime, 0, scene->shape_count);
    } else {
        move_shapes(scene, deltatime);
    }
}

void BM_motion_step(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    bool glibc = state.range(1) != 0;
    ravolt_world* w = make_ravolt_world(n);
    for (auto _ : state) {
        motion_step(&w->scene, kStep, glibc);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// Box2D's narrow phase over every pair, after the same motion of each box.
struct box2d_all_pairs {
    std::vector<b2PolygonShape> shapes;
    std::vector<b2Transform> poses;
    std::vector<float> angle, spin;
};

int box2d_all_pairs_tick(box2d_all_pairs* w) {
    int n = static_cast<int>(w->shapes.size());
    for (int k = 0; k < n; k++) {
        w->angle[k] += w->spin[k] * static_cast<float>(kStep);
        w->poses[k].q.Set(w->angle[k]);
    }
    int hits = 0;
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < i; j++) {
            hits += b2TestOverlap(&w->shapes[i], 0, &w->shapes[j], 0, w->poses[i], w->poses[j]);
        }
    }
    return hits;
}

box2d_all_pairs* make_box2d_all_pairs(int n) {
    scattered s = make_scattered(n);
    box2d_all_pairs* w = new box2d_all_pairs;
    for (int k = 0; k < n; k++) {
        w->shapes.push_back(box2d_shape(s.boxes[k]));
        w->poses.push_back(box2d_pose(s.boxes[k]));
        w->angle.push_back(static_cast<float>(s.boxes[k].angle));
        w->spin.push_back(static_cast<float>(s.spin[k]));
    }
    return w;
}

void BM_box2d_all_pairs(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    box2d_all_pairs* w = make_box2d_all_pairs(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(box2d_all_pairs_tick(w));
    }
    state.counters["ns_per_pair"] = benchmark::Counter(
        pairs_in(n) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A whole Box2D step: sensors, so there is no response either, but with its
// broad phase in front of the narrow phase.
b2World* make_box2d_world(int n) {
    scattered s = make_scattered(n);
    b2World* world = new b2World(b2Vec2(0, 0));
    for (int k = 0; k < n; k++) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position = b2Vec2(static_cast<float>(s.boxes[k].position.x), static_cast<float>(s.boxes[k].position.y));
        def.angle = static_cast<float>(s.boxes[k].angle);
        def.angularVelocity = static_cast<float>(s.spin[k]);
        def.angularDamping = 0;
        b2Body* body = world->CreateBody(&def);
        b2PolygonShape shape = box2d_shape(s.boxes[k]);
        b2FixtureDef fixture;
        fixture.shape = &shape;
        fixture.isSensor = true;
        fixture.density = 1;
        body->CreateFixture(&fixture);
    }
    return world;
}

void BM_box2d_step(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    b2World* world = make_box2d_world(n);
    for (auto _ : state) {
        world->Step(static_cast<float>(kStep), 8, 3);
    }
    state.counters["ns_per_pair"] = benchmark::Counter(
        pairs_in(n) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- Case 5: scaling, N small boxes at a fixed density ----

// Half sizes uniform in [2, 8], turned and spinning at random. Over their
// turns, two such boxes' Minkowski sum has the mean area 2 * 100 +
// 40 * 40 / (2 pi) = 454.6, so a square of side sqrt(454.6 N / 1.5) holds
// about 1.5 overlaps per box; the report gives the count it found. The
// scene record counts shapes in 16 bits: 65,535 is the largest scene.
const int kScaleCounts[] = {100, 1000, 16000, 65535};
// The all-pairs pass, 18 ns a pair, takes 40 s a tick at 65,535.
const int kAllPairsLimit = 16000;
// Every pair overlaps: centres less than 4 apart, each box holding a disc
// of radius 2.
const int kDenseCount = 1000;
const double kDenseSide = 2.5;

struct field {
    std::vector<polygon> boxes;
    std::vector<double> spin;
    std::vector<bool> fixed;  // static
};

polygon small_box(rng* r, double hx, double hy, double side) {
    return {{{-hx, -hy}, {-hx, hy}, {hx, hy}, {hx, -hy}},
            std::min(hx, hy),
            std::hypot(hx, hy),
            {uniform(r, -side / 2, side / 2), uniform(r, -side / 2, side / 2)},
            uniform(r, -3.2, 3.2)};
}

field make_field(int n, double side, uint64_t seed) {
    rng r = {seed};
    field out;
    for (int k = 0; k < n; k++) {
        double hx = uniform(&r, 2, 8), hy = uniform(&r, 2, 8);
        out.boxes.push_back(small_box(&r, hx, hy, side));
        out.spin.push_back(uniform(&r, -3, 3));
        out.fixed.push_back(false);
    }
    return out;
}

double uniform_side(int n) {
    return std::sqrt(454.6 * n / 1.5);
}

field field_of(int n) {
    return n == -1 ? make_field(kDenseCount, kDenseSide, 99) : make_field(n, uniform_side(n), 4242);
}

// ---- Case 5, traps: scenes that a grid of one cell size falls off ----

// Each at the uniform scene's counts and beside it: one static box of
// half-width 10^4, 10^6 or 10^8 and half-height 10 across the middle of the
// uniform scene (less one box); the small boxes spread over +-10^3 to
// +-10^12; two uniform scenes of half the boxes, 10^9 apart; and boxes with
// half sizes log-uniform from 10^-2 to 10^3 (the other half size 0.25 to 1
// times it) in a square sized, from their mean area and perimeter, for
// about 1.5 overlaps each.
struct trap {
    const char* kind;
    double size;
};
const trap kTraps[] = {{"ground", 1e4},   {"ground", 1e6},   {"ground", 1e8},    {"spread", 1e3}, {"spread", 1e6},
                       {"spread", 1e9},   {"spread", 1e12},  {"clusters", 1e9}, {"sizes", 1e3}};
const int kTrapCounts[] = {16000, 65535};

field trap_field(const trap& t, int n) {
    std::string kind = t.kind;
    if (kind == "ground") {
        field out = make_field(n - 1, uniform_side(n), 4242);
        out.boxes.insert(out.boxes.begin(), {{{-t.size, -10}, {-t.size, 10}, {t.size, 10}, {t.size, -10}},
                                             10, std::hypot(t.size, 10), {0, 0}, 0});
        out.spin.insert(out.spin.begin(), 0);
        out.fixed.insert(out.fixed.begin(), true);
        return out;
    }
    if (kind == "spread") return make_field(n, 2 * t.size, 4343);
    if (kind == "clusters") {
        field out = make_field(n / 2, uniform_side(n / 2), 4444);
        field other = make_field(n - n / 2, uniform_side(n - n / 2), 4545);
        for (polygon& p : out.boxes) p.position.x -= t.size / 2;
        for (polygon& p : other.boxes) p.position.x += t.size / 2;
        out.boxes.insert(out.boxes.end(), other.boxes.begin(), other.boxes.end());
        out.spin.insert(out.spin.end(), other.spin.begin(), other.spin.end());
        out.fixed.insert(out.fixed.end(), other.fixed.begin(), other.fixed.end());
        return out;
    }
    // Mean area of the Minkowski sum of two turning boxes: both areas plus
    // the product of the perimeters over 2 pi.
    rng r = {4646};
    field out;
    double area = 0, perimeter = 0;
    for (int k = 0; k < n; k++) {
        double hx = std::pow(10.0, uniform(&r, -2, std::log10(t.size)));
        double hy = hx * uniform(&r, 0.25, 1);
        out.boxes.push_back(small_box(&r, hx, hy, 1));
        out.spin.push_back(uniform(&r, -3, 3));
        out.fixed.push_back(false);
        area += 4 * hx * hy / n;
        perimeter += 4 * (hx + hy) / n;
    }
    double side = std::sqrt((2 * area + perimeter * perimeter / kTau) * n / 1.5);
    for (polygon& p : out.boxes) p.position = {p.position.x * side, p.position.y * side};
    return out;
}

std::string trap_name(const trap& t) {
    char name[32];
    std::snprintf(name, sizeof name, "%s-1e%d", t.kind, static_cast<int>(std::lround(std::log10(t.size))));
    return name;
}

ravolt_world* ravolt_world_of(const field& f) {
    ravolt_world* w = new ravolt_world;
    for (std::size_t k = 0; k < f.boxes.size(); k++) {
        RV_shape* shape = ravolt_shape(f.boxes[k]);
        shape->flags = f.fixed[k] ? RV_SHAPE_IS_STATIC : 0;
        shape->angular_veclocity = f.spin[k];
        w->shapes.push_back(shape);
    }
    w->scene = {w->shapes.data(), static_cast<uint16_t>(w->shapes.size()), {0, 0}};
    drawing_off off;
    RV_tick(&w->scene, 0);
    return w;
}

ravolt_world* ravolt_field(int n) {
    static std::map<int, ravolt_world*> worlds;
    ravolt_world*& w = worlds[n];
    if (w == nullptr) w = ravolt_world_of(field_of(n));
    return w;
}

// RV_tick of the library built with every pair through the query, loaded
// beside the one linked: the same code but for the broad phase. Its debug
// context is the linked library's (the loader binds the name to the first
// definition), which has no frame buffer while the all-pairs cases run.
int (*all_pairs_tick_function())(RV_scene*, double) {
    static int (*tick)(RV_scene*, double) = [] {
        void* library = dlopen(RAVOLT_ALL_PAIRS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "ravolt_bench: %s\n", dlerror());
            return static_cast<int (*)(RV_scene*, double)>(nullptr);
        }
        return reinterpret_cast<int (*)(RV_scene*, double)>(dlsym(library, "RV_tick"));
    }();
    return tick;
}

void all_pairs_tick(RV_scene* scene, double dt) {
    all_pairs_tick_function()(scene, dt);
}

// Contact pairs of the scene's world points, found by a sweep on x.
double contacts_per_box(RV_scene* scene) {
    int n = scene->shape_count;
    struct span {
        double lo, hi, lo_y, hi_y;
        int slot;
    };
    std::vector<span> spans;
    for (int k = 0; k < n; k++) {
        const RV_shape* s = scene->shapes[k];
        span b = {INFINITY, -INFINITY, INFINITY, -INFINITY, k};
        for (int j = 0; j < s->point_count; j++) {
            b.lo = std::min(b.lo, s->transformed_points[j].x);
            b.hi = std::max(b.hi, s->transformed_points[j].x);
            b.lo_y = std::min(b.lo_y, s->transformed_points[j].y);
            b.hi_y = std::max(b.hi_y, s->transformed_points[j].y);
        }
        spans.push_back(b);
    }
    std::sort(spans.begin(), spans.end(), [](const span& a, const span& b) { return a.lo < b.lo; });
    drawing_off off;
    long contacts = 0;
    for (int a = 0; a < n; a++) {
        for (int b = a + 1; b < n && spans[b].lo <= spans[a].hi; b++) {
            if (spans[b].lo_y > spans[a].hi_y || spans[a].lo_y > spans[b].hi_y) continue;
            contacts += project_points(scene->shapes[spans[a].slot], scene->shapes[spans[b].slot]).penetration != 0.0;
        }
    }
    return 2.0 * static_cast<double>(contacts) / n;
}

// Box2D from scratch every tick: each box turned, its AABB, its proxy
// moved in a b2DynamicTree (reinserted only when it leaves its fat box),
// one tree query per box and b2CollidePolygons on every candidate below it.
struct box2d_field {
    std::vector<b2PolygonShape> shapes;
    std::vector<b2Transform> poses;
    std::vector<float> angle, spin;
    std::vector<b2AABB> boxes;
    std::vector<int32> proxies;
    b2DynamicTree tree;
    // The query's state.
    int self = 0;
    int points = 0;

    bool QueryCallback(int32 proxy) {
        int other = static_cast<int>(reinterpret_cast<intptr_t>(tree.GetUserData(proxy)));
        if (other < self) {
            b2Manifold m;
            b2CollidePolygons(&m, &shapes[self], poses[self], &shapes[other], poses[other]);
            points += m.pointCount;
        }
        return true;
    }
};

box2d_field* make_box2d_field(const field& f) {
    box2d_field* w = new box2d_field;
    for (std::size_t k = 0; k < f.boxes.size(); k++) {
        w->shapes.push_back(box2d_shape(f.boxes[k]));
        w->poses.push_back(box2d_pose(f.boxes[k]));
        w->angle.push_back(static_cast<float>(f.boxes[k].angle));
        w->spin.push_back(static_cast<float>(f.spin[k]));
        w->boxes.emplace_back();
        w->shapes[k].ComputeAABB(&w->boxes[k], w->poses[k], 0);
        w->proxies.push_back(w->tree.CreateProxy(w->boxes[k], reinterpret_cast<void*>(static_cast<intptr_t>(k))));
    }
    return w;
}

int box2d_field_tick(box2d_field* w) {
    int n = static_cast<int>(w->shapes.size());
    for (int k = 0; k < n; k++) {
        w->angle[k] += w->spin[k] * static_cast<float>(kStep);
        w->poses[k].q.Set(w->angle[k]);
        w->shapes[k].ComputeAABB(&w->boxes[k], w->poses[k], 0);
        w->tree.MoveProxy(w->proxies[k], w->boxes[k], b2Vec2(0, 0));
    }
    w->points = 0;
    for (int k = 0; k < n; k++) {
        w->self = k;
        w->tree.Query(w, w->boxes[k]);
    }
    return w->points;
}

b2World* make_box2d_field_world(int n, bool sensors) {
    field f = field_of(n);
    b2World* world = new b2World(b2Vec2(0, 0));
    for (std::size_t k = 0; k < f.boxes.size(); k++) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position = b2Vec2(static_cast<float>(f.boxes[k].position.x), static_cast<float>(f.boxes[k].position.y));
        def.angle = static_cast<float>(f.boxes[k].angle);
        def.angularVelocity = static_cast<float>(f.spin[k]);
        def.angularDamping = 0;
        b2Body* body = world->CreateBody(&def);
        b2PolygonShape shape = box2d_shape(f.boxes[k]);
        b2FixtureDef fixture;
        fixture.shape = &shape;
        fixture.isSensor = sensors;
        fixture.density = 1;
        body->CreateFixture(&fixture);
    }
    return world;
}


// Box2D v3's step runs on this many workers beside its one-worker step.
const int kV3Workers = 8;
// RV_tick runs on these counts of workers (RV_set_workers) beside one.
const int kTickWorkers[] = {2, 4, 8};

// The processors this process may run on.
int cores_available() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// One engine's tick on one scene.
struct scale_case {
    std::string engine;
    int n;
    std::function<void()> tick;
    std::vector<double> ms;  // per tick, one sample per round
};

// ms per tick of every engine at every N, and the table with the targets.
// The ticks are timed in rounds that visit every case in turn, a round
// ticking a case until 30 ms have passed; each figure is the fastest round.
// Other work on a shared machine only ever slows a tick, and a spell of it
// can outlast a few rounds.
void run_scaling() {
    std::vector<scale_case> cases;
    std::map<int, double> contacts;
    uint32_t* frame = RV_get_context()->sdl.frame_buffer;
    for (int n : kScaleCounts) {
        ravolt_world* w = ravolt_field(n);
        box2d_field* tree = make_box2d_field(field_of(n));
        b2World* sensors = make_box2d_field_world(n, true);
        b2World* solid = make_box2d_field_world(n, false);
        contacts[n] = contacts_per_box(&w->scene);
        cases.push_back({"RV_tick", n, [w] { RV_tick(&w->scene, kStep); }, {}});
        cases.push_back({"RV_tick drawing", n, [w, frame] {
                             RV_get_context()->sdl.frame_buffer = frame;
                             RV_tick(&w->scene, kStep);
                             RV_get_context()->sdl.frame_buffer = nullptr;
                         }, {}});
        for (int workers : kTickWorkers) {
            cases.push_back({"RV_tick " + std::to_string(workers) + "w", n, [w, workers] {
                                 RV_set_workers(workers);
                                 RV_tick(&w->scene, kStep);
                                 RV_set_workers(1);
                             }, {}});
        }
        cases.push_back({"RV_tick drawing 8w", n, [w, frame] {
                             RV_get_context()->sdl.frame_buffer = frame;
                             RV_set_workers(8);
                             RV_tick(&w->scene, kStep);
                             RV_set_workers(1);
                             RV_get_context()->sdl.frame_buffer = nullptr;
                         }, {}});
        if (n <= kAllPairsLimit && all_pairs_tick_function() != nullptr) {
            cases.push_back({"all pairs", n, [w] { all_pairs_tick(&w->scene, kStep); }, {}});
        }
        cases.push_back({"b2 tree", n, [tree] { benchmark::DoNotOptimize(box2d_field_tick(tree)); }, {}});
        cases.push_back({"b2 sensors", n, [sensors] { sensors->Step(static_cast<float>(kStep), 8, 3); }, {}});
        cases.push_back({"b2 solid", n, [solid] { solid->Step(static_cast<float>(kStep), 8, 3); }, {}});
        if (v3_linked() != nullptr) {
            field f = field_of(n);
            std::vector<v3_shape> boxes = v3_shapes(f.boxes);
            v3_tree* moved = v3_make_tree(boxes.data(), f.spin.data(), n, false);
            v3_tree* rebuilt = v3_make_tree(boxes.data(), f.spin.data(), n, true);
            cases.push_back({"v3 tree", n, [moved] { benchmark::DoNotOptimize(v3_tree_tick(moved, kStep)); }, {}});
            cases.push_back(
                {"v3 tree rebuilt", n, [rebuilt] { benchmark::DoNotOptimize(v3_tree_tick(rebuilt, kStep)); }, {}});
            for (int workers : {1, kV3Workers}) {
                for (bool sensors : {false, true}) {
                    v3_world* world = v3_make_world(boxes.data(), f.spin.data(), n, sensors, workers);
                    cases.push_back({std::string(sensors ? "v3 sensors " : "v3 step ") + std::to_string(workers), n,
                                     [world] { v3_world_step(world, kStep); }, {}});
                }
            }
        }
    }
    std::map<std::string, double> trap_contacts;
    for (const trap& t : kTraps) {
        for (int n : kTrapCounts) {
            field f = trap_field(t, n);
            ravolt_world* w = ravolt_world_of(f);
            box2d_field* tree = make_box2d_field(f);
            std::string name = trap_name(t);
            trap_contacts[name + "/" + std::to_string(n)] = contacts_per_box(&w->scene);
            cases.push_back({name, n, [w] { RV_tick(&w->scene, kStep); }, {}});
            cases.push_back({"b2 tree " + name, n, [tree] { benchmark::DoNotOptimize(box2d_field_tick(tree)); }, {}});
        }
    }
    ravolt_world* dense = ravolt_field(-1);
    cases.push_back({"RV_tick", -1, [dense] { RV_tick(&dense->scene, kStep); }, {}});
    if (all_pairs_tick_function() != nullptr) {
        cases.push_back({"all pairs", -1, [dense] { all_pairs_tick(&dense->scene, kStep); }, {}});
    }

    RV_get_context()->sdl.frame_buffer = nullptr;  // drawing off but where a case turns it on
    for (scale_case& c : cases) c.tick();          // warm
    const int rounds = 5;
    for (int round = 0; round < rounds; round++) {
        for (scale_case& c : cases) {
            int ticks = 0;
            auto start = std::chrono::steady_clock::now();
            double elapsed;
            do {
                c.tick();
                ticks++;
                elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            } while (elapsed < 30);
            c.ms.push_back(elapsed / ticks);
        }
    }
    RV_get_context()->sdl.frame_buffer = frame;

    auto ms = [&](const std::string& engine, int n) {
        for (const scale_case& c : cases) {
            if (c.engine == engine && c.n == n) return *std::min_element(c.ms.begin(), c.ms.end());
        }
        return static_cast<double>(NAN);
    };
    std::printf("\nscaling: ms per tick, N boxes at a fixed density, drawing off unless stated; fastest of %d rounds\n",
                rounds);
    std::printf("%-6s %6s %9s %9s %11s %11s %11s %11s %11s %9s %8s %8s\n", "", "N", "contacts", "RV_tick",
                "RV_tick on", "all pairs", "b2 tree", "b2 sensors", "b2 solid", "ns/box", "vs tree", "on/off");
    std::vector<double> per_box;
    for (int n : kScaleCounts) {
        double off = ms("RV_tick", n), on = ms("RV_tick drawing", n), tree = ms("b2 tree", n);
        per_box.push_back(off * 1e6 / n);
        std::printf("%-6s %6d %9.2f %9.3f %11.3f %11.3f %11.3f %11.3f %11.3f %9.0f %7.2fx %7.2fx\n", "scale", n,
                    contacts[n], off, on, ms("all pairs", n), tree, ms("b2 sensors", n), ms("b2 solid", n),
                    off * 1e6 / n, off / tree, on / off);
    }
    double dense_ms = ms("RV_tick", -1), dense_all = ms("all pairs", -1);
    std::printf("%-6s %6d %9s %9.3f %11s %11.3f %47s %7.2fx vs all pairs\n", "dense", kDenseCount, "all", dense_ms,
                "", dense_all, "", dense_ms / dense_all);
    double lo = *std::min_element(per_box.begin() + 1, per_box.end());
    double hi = *std::max_element(per_box.begin() + 1, per_box.end());
    std::printf("targets: vs tree <= 1.0 at 1000 and 16000; ns/box from 1000 up within 2x (%.2fx); "
                "dense <= 1.1x all pairs; on/off <= 1.5x at 16000\n",
                hi / lo);

    std::printf("\ntraps: ms per tick, as above, beside the uniform scene of the same N\n");
    std::printf("%-5s %-14s %6s %9s %9s %11s %8s %9s %11s\n", "", "scene", "N", "contacts", "RV_tick", "b2 tree",
                "vs tree", "ns/shape", "vs uniform");
    double worst_tree = 0, worst_uniform = 0;
    for (const trap& t : kTraps) {
        for (int n : kTrapCounts) {
            std::string name = trap_name(t);
            double ours = ms(name, n), tree = ms("b2 tree " + name, n), uniform = ms("RV_tick", n);
            worst_tree = std::max(worst_tree, ours / tree);
            worst_uniform = std::max(worst_uniform, ours / uniform);
            std::printf("%-5s %-14s %6d %9.2f %9.3f %11.3f %7.2fx %9.0f %10.2fx\n", "trap", name.c_str(), n,
                        trap_contacts[name + "/" + std::to_string(n)], ours, tree, ours / tree, ours * 1e6 / n,
                        ours / uniform);
        }
    }
    std::printf("targets: vs tree <= 0.5 (worst %.2fx); vs uniform <= 1.5 (worst %.2fx)\n", worst_tree,
                worst_uniform);

    // The same scenes and rounds on the library's own workers: the speed-up
    // over one, and against v3's step where the build has it.
    bool v3 = v3_linked() != nullptr;
    std::string many = std::to_string(kV3Workers);
    std::printf("\nworkers: RV_tick on 1, 2, 4 and 8 workers (RV_set_workers), ms per tick, same scenes and rounds, "
                "drawing off unless stated; %d cores available%s\n",
                cores_available(), v3 ? "; beside v3's b2World_Step, solid, on 1 and 8 workers" : "");
    std::printf("%-7s %6s %9s %9s %9s %9s %11s %9s %9s%s\n", "", "N", "1w", "2w", "4w", "8w", "8w on", "1w/8w",
                "on/off 8w", v3 ? "   v3 step 1w  v3 step 8w  8w vs v3 8w" : "");
    for (int n : kScaleCounts) {
        double one = ms("RV_tick", n), eight = ms("RV_tick 8w", n), on = ms("RV_tick drawing 8w", n);
        std::printf("%-7s %6d %9.3f %9.3f %9.3f %9.3f %11.3f %8.2fx %8.2fx", "workers", n, one, ms("RV_tick 2w", n),
                    ms("RV_tick 4w", n), eight, on, one / eight, on / eight);
        if (v3) {
            double v3_wide = ms(("v3 step " + many).c_str(), n);
            std::printf(" %12.3f %11.3f %11.2fx", ms("v3 step 1", n), v3_wide, eight / v3_wide);
        }
        std::printf("\n");
    }
    std::printf("targets: 1w/8w >= 5 at 65535; 8w vs v3 8w <= 0.5 at 16000 and 65535\n");

    if (v3_linked() == nullptr) {
        std::printf("Box2D v3 left out of the bench: the build was given none (see BOX2D3_SRC)\n");
        return;
    }
    // The same scenes in the same rounds. v3's step keeps its contacts from
    // tick to tick; its tree rows find them from scratch, as the 2.4 row
    // does, and "vs tree" takes the faster of the two.
    std::printf(
        "\nscaling beside %s, same scenes and rounds: ms per tick; the tree with its proxies moved, or enlarged and "
        "rebuilt; b2World_Step with 4 substeps, solid or sensors, on 1 or %d workers, %d cores available\n",
        v3_linked(), kV3Workers, cores_available());
    std::printf("%-6s %6s %9s %11s %11s %11s %11s %11s %11s %8s %8s %8s\n", "", "N", "RV_tick", "tree moved", "rebuilt",
                "step 1w", ("step " + many + "w").c_str(), "sensors 1w", ("sensors " + many + "w").c_str(), "vs tree",
                "vs 1w", ("vs " + many + "w").c_str());
    for (int n : kScaleCounts) {
        double off = ms("RV_tick", n), moved = ms("v3 tree", n), rebuilt = ms("v3 tree rebuilt", n);
        double one = ms("v3 step 1", n), wide = ms(("v3 step " + many).c_str(), n);
        std::printf("%-6s %6d %9.3f %11.3f %11.3f %11.3f %11.3f %11.3f %11.3f %7.2fx %7.2fx %7.2fx\n", "v3", n, off,
                    moved, rebuilt, one, wide, ms("v3 sensors 1", n), ms(("v3 sensors " + many).c_str(), n),
                    off / std::min(moved, rebuilt), off / one, off / wide);
    }
}

// ---- Case 5b: the scene's queries on the scaling scenes ----

// Box2D's answers to the same questions: the fixtures whose fat boxes a
// point-sized box meets, each tested with TestPoint; the fixtures whose fat
// boxes meet a box; the closest fixture along a segment.
struct box2d_point_query : b2QueryCallback {
    b2Vec2 point;
    int hits = 0;
    bool ReportFixture(b2Fixture* fixture) override {
        hits += fixture->TestPoint(point);
        return true;
    }
};

struct box2d_box_query : b2QueryCallback {
    int hits = 0;
    bool ReportFixture(b2Fixture*) override {
        hits++;
        return true;
    }
};

struct box2d_closest : b2RayCastCallback {
    float nearest = 2;
    float ReportFixture(b2Fixture*, const b2Vec2&, const b2Vec2&, float fraction) override {
        nearest = fraction;
        return fraction;
    }
};

// Points (half of them at a box's centre), boxes of about two boxes across
// and segments about 20 boxes long (200 units), all inside the scene.
struct query_set {
    std::vector<RV_vector_2> points, lower, upper, start, end;
};

query_set make_queries(const field& f, double side) {
    rng r = {777};
    query_set q;
    double inner = side / 2 - 150;
    for (int k = 0; k < 4096; k++) {
        RV_vector_2 at = k % 2 == 0 ? f.boxes[next(&r) % f.boxes.size()].position
                                    : RV_vector_2{uniform(&r, -inner, inner), uniform(&r, -inner, inner)};
        q.points.push_back(at);
        RV_vector_2 middle = {uniform(&r, -inner, inner), uniform(&r, -inner, inner)};
        q.lower.push_back({middle.x - 10, middle.y - 10});
        q.upper.push_back({middle.x + 10, middle.y + 10});
        double angle = uniform(&r, 0, kTau);
        RV_vector_2 from = {uniform(&r, -inner, inner), uniform(&r, -inner, inner)};
        q.start.push_back(from);
        q.end.push_back({from.x + 200 * std::cos(angle), from.y + 200 * std::sin(angle)});
    }
    return q;
}

b2Vec2 b2_of(RV_vector_2 v) { return b2Vec2(static_cast<float>(v.x), static_cast<float>(v.y)); }

// ns per query of each query and its Box2D counterpart at 1,000, 16,000 and
// 65,535 boxes, fastest of five rounds that visit every case in turn, and
// the answers per query of each (Box2D's boxes are fattened by 0.1).
void run_queries() {
    struct query_case {
        std::string what;
        int n;
        std::function<long(int)> ask;  // one query by its index; its answer count
        std::vector<double> ns;
        double answers = 0;
    };
    std::vector<query_case> cases;
    const int counts[] = {1000, 16000, 65535};
    drawing_off off;
    for (int n : counts) {
        field f = field_of(n);
        ravolt_world* w = ravolt_world_of(f);
        b2World* world = make_box2d_field_world(n, false);
        auto* q = new query_set(make_queries(f, uniform_side(n)));
        RV_scene* scene = &w->scene;
        cases.push_back({"RV_query_point", n, [scene, q](int k) {
                             int slots[16];
                             return static_cast<long>(RV_query_point(scene, q->points[k], slots, 16));
                         }, {}});
        cases.push_back({"b2 QueryAABB+TestPoint", n, [world, q](int k) {
                             box2d_point_query c;
                             c.point = b2_of(q->points[k]);
                             b2AABB box;
                             box.lowerBound = box.upperBound = c.point;
                             world->QueryAABB(&c, box);
                             return static_cast<long>(c.hits);
                         }, {}});
        cases.push_back({"RV_query_box", n, [scene, q](int k) {
                             int slots[64];
                             return static_cast<long>(RV_query_box(scene, q->lower[k], q->upper[k], slots, 64));
                         }, {}});
        cases.push_back({"b2 QueryAABB", n, [world, q](int k) {
                             box2d_box_query c;
                             b2AABB box;
                             box.lowerBound = b2_of(q->lower[k]);
                             box.upperBound = b2_of(q->upper[k]);
                             world->QueryAABB(&c, box);
                             return static_cast<long>(c.hits);
                         }, {}});
        cases.push_back({"RV_cast_ray", n, [scene, q](int k) {
                             RV_ray_hit hit;
                             return static_cast<long>(RV_cast_ray(scene, q->start[k], q->end[k], &hit, 1) > 0);
                         }, {}});
        cases.push_back({"b2 RayCast closest", n, [world, q](int k) {
                             box2d_closest c;
                             world->RayCast(&c, b2_of(q->start[k]), b2_of(q->end[k]));
                             return static_cast<long>(c.nearest <= 1);
                         }, {}});
    }
    for (query_case& c : cases) {
        long answers = 0;
        for (int k = 0; k < 4096; k++) answers += c.ask(k);
        c.answers = answers / 4096.0;
    }
    const int rounds = 5;
    for (int round = 0; round < rounds; round++) {
        for (query_case& c : cases) {
            long asked = 0, sink = 0;
            auto start = std::chrono::steady_clock::now();
            double elapsed;
            do {
                for (int k = 0; k < 4096; k++) sink += c.ask(k);
                asked += 4096;
                elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
            } while (elapsed < 30e6);
            benchmark::DoNotOptimize(sink);
            c.ns.push_back(elapsed / static_cast<double>(asked));
        }
    }
    auto best = [&](const std::string& what, int n) -> const query_case& {
        for (const query_case& c : cases) {
            if (c.what == what && c.n == n) return c;
        }
        std::abort();
    };
    std::printf("\nqueries: ns per query on the scaling scenes (answers per query in brackets); fastest of %d rounds\n",
                rounds);
    std::printf("%-15s %6s %16s %-24s %16s %8s\n", "query", "N", "libravolt", "peer", "", "ratio");
    const char* pairs[][2] = {{"RV_query_point", "b2 QueryAABB+TestPoint"},
                              {"RV_query_box", "b2 QueryAABB"},
                              {"RV_cast_ray", "b2 RayCast closest"}};
    for (auto& pair : pairs) {
        std::vector<double> ours;
        for (int n : counts) {
            const query_case& a = best(pair[0], n);
            const query_case& b = best(pair[1], n);
            double ns_a = *std::min_element(a.ns.begin(), a.ns.end());
            double ns_b = *std::min_element(b.ns.begin(), b.ns.end());
            ours.push_back(ns_a);
            std::printf("%-15s %6d %9.1f (%4.2f) %-24s %8.1f (%4.2f) %7.2fx\n", pair[0], n, ns_a, a.answers, pair[1],
                        ns_b, b.answers, ns_a / ns_b);
        }
        std::printf("%-15s %6s per-query time 65,535 / 1,000: %.2fx\n", pair[0], "",
                    *std::max_element(ours.begin(), ours.end()) / *std::min_element(ours.begin(), ours.end()));
    }
    std::printf("targets: each query <= 0.5x Box2D at 16000 and 65535; per-query time within 2x from 1000 to 65535\n");
}

// ---- Case 6: lines ----

// Lines through the picture's middle region in many directions; `length` of
// each, or only the part of it that lies inside the picture.
struct line_set {
    std::vector<RV_vector_2> a, b;
    double samples = 0;  // samples drawn per pass
};

line_set make_lines(double length, bool visible_part_only) {
    rng r = {555};
    line_set out;
    for (int k = 0; k < 256; k++) {
        double angle = uniform(&r, 0, kTau);
        RV_vector_2 dir = {std::cos(angle), std::sin(angle)};
        RV_vector_2 middle = {uniform(&r, -100, 100), uniform(&r, -100, 100)};
        double ahead = length / 2, behind = length / 2;
        if (visible_part_only) {
            // Where the line enters and leaves the square [-250, 250)^2.
            double t_lo = -INFINITY, t_hi = INFINITY;
            const double m[2] = {middle.x, middle.y}, d[2] = {dir.x, dir.y};
            for (int axis = 0; axis < 2; axis++) {
                if (d[axis] == 0) continue;
                double t0 = (-250 - m[axis]) / d[axis], t1 = (250 - m[axis]) / d[axis];
                t_lo = std::max(t_lo, std::min(t0, t1));
                t_hi = std::min(t_hi, std::max(t0, t1));
            }
            behind = std::min(behind, -t_lo);
            ahead = std::min(ahead, t_hi);
        }
        out.a.push_back(v2_ew_add(middle, v2_mul(dir, -behind)));
        out.b.push_back(v2_ew_add(middle, v2_mul(dir, ahead)));
        out.samples += std::floor(distance_2(out.a.back(), out.b.back()));
    }
    return out;
}

void BM_draw_line(benchmark::State& state) {
    double length = static_cast<double>(state.range(0));
    bool visible_only = state.range(1) != 0;
    static std::map<std::pair<int64_t, int64_t>, line_set> sets;
    auto key = std::make_pair(state.range(0), state.range(1));
    if (sets.find(key) == sets.end()) sets[key] = make_lines(length, visible_only);
    const line_set& lines = sets[key];
    uint32_t color = 0;
    for (auto _ : state) {
        for (std::size_t k = 0; k < lines.a.size(); k++) {
            draw_line(lines.a[k], lines.b[k], color++);
        }
    }
    benchmark::ClobberMemory();
    state.counters["lines"] = static_cast<double>(lines.a.size());
}

// The floor of one sample: the division t = i / num_pixels, nothing else.
double division_loop(int count) {
    double sum = 0;
    for (int i = 0; i < count; i++) {
        sum += static_cast<double>(i) / static_cast<double>(count);
    }
    return sum;
}

void BM_division_floor(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(division_loop(count));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// ---- Case 7: the frame ----

// The demo's scene after its first tick (drawing off): each frame plots its
// vertices, presents and clears.
RV_scene* demo_scene() {
    static RV_scene* scene = nullptr;
    if (scene == nullptr) {
        scene = demo_scene_new();
        drawing_off off;
        RV_tick(scene, 0);
    }
    return scene;
}

void BM_render_debug(benchmark::State& state) {
    RV_scene* scene = demo_scene();
    for (auto _ : state) {
        RV_render_debug(scene);
    }
}

// What no frame can do without: one fill of a buffer of the frame's size,
// one copy of it into a texture of the frame's size and format, and SDL's
// render copy and present of that texture.
struct floor_parts {
    SDL_Texture* texture;
    std::vector<uint32_t> buffer;
};

floor_parts* frame_floor() {
    static floor_parts* parts = nullptr;
    if (parts == nullptr) {
        const RV_SDL& sdl = RV_get_context()->sdl;
        parts = new floor_parts{SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_BGRA8888,
                                                  SDL_TEXTUREACCESS_STREAMING, sdl.width, sdl.height),
                                std::vector<uint32_t>(static_cast<std::size_t>(sdl.width) * sdl.height)};
    }
    return parts;
}

void floor_fill(floor_parts* p) {
    std::fill(p->buffer.begin(), p->buffer.end(), 0x333333ffu);
    benchmark::ClobberMemory();
}

void floor_upload(floor_parts* p) {
    void* pixels;
    int pitch;
    if (SDL_LockTexture(p->texture, nullptr, &pixels, &pitch) == 0) {
        std::memcpy(pixels, p->buffer.data(), p->buffer.size() * 4);
        SDL_UnlockTexture(p->texture);
    }
}

void floor_present(floor_parts* p) {
    SDL_Renderer* renderer = RV_get_context()->sdl.renderer;
    SDL_RenderCopy(renderer, p->texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

void BM_frame_floor(benchmark::State& state) {
    floor_parts* p = frame_floor();
    int part = static_cast<int>(state.range(0));  // 0: all, 1: fill, 2: upload, 3: copy and present
    for (auto _ : state) {
        if (part == 0 || part == 1) floor_fill(p);
        if (part == 0 || part == 2) floor_upload(p);
        if (part == 0 || part == 3) floor_present(p);
    }
}

// ---- The table ----

// Collects the time per item of every run by name: the least of its
// repetitions, which a shared machine's other work can only lengthen.
class table_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;  // per item, or per pair
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            double per_iteration = run.GetAdjustedRealTime();  // in the run's time unit: ns below
            auto pair = run.counters.find("ns_per_pair");
            auto items = run.counters.find("items_per_second");
            double value = pair != run.counters.end()    ? pair->second.value * 1e9
                           : items != run.counters.end() ? 1e9 / items->second.value
                                                         : per_iteration;
            auto kept = ns.find(run.benchmark_name());
            ns[run.benchmark_name()] = kept == ns.end() ? value : std::min(kept->second, value);
        }
    }
};

std::string pair_name(int n, bool apart, engine e) {
    return "pair/" + std::to_string(n) + "/" + (apart ? "1" : "0") + "/" + std::to_string(static_cast<int>(e));
}

void print_table(const std::map<std::string, double>& ns, double draw_samples_inside, double draw_samples_long,
                 double on_samples_per_query) {
    auto get = [&](const std::string& name) {
        auto it = ns.find(name);
        return it == ns.end() ? NAN : it->second;
    };
    auto row = [](const char* what, double ours, double peer, const char* peer_name, const char* target) {
        std::printf("%-44s %10.2f %10.2f  %-26s %7.2fx  %s\n", what, ours, peer, peer_name, ours / peer, target);
    };
    std::printf("\n%-44s %10s %10s  %-26s %8s  %s\n", "case (ns per query, pair, sample or frame)", "libravolt",
                "peer", "peer", "ratio", "target");
    struct shape_case {
        int n;
        const char* name;
    } shapes[] = {{4, "boxes"}, {8, "8-gons"}, {16, "16-gons"}, {32, "32-gons"}};
    for (const shape_case& sc : shapes) {
        for (int apart = 1; apart >= 0; apart--) {
            char what[96];
            double off = get(pair_name(sc.n, apart, RAVOLT_OFF));
            const char* state = apart ? "apart" : "overlapping, drawing off";
            std::snprintf(what, sizeof what, "%s %s", sc.name, state);
            const char* target = sc.n == 4   ? (apart ? "<= 0.9" : "<= 0.6")
                                 : sc.n == 8 ? (apart ? "" : "<= 1.0")
                                             : "";
            if (sc.n <= 8) {
                row(what, off, get(pair_name(sc.n, apart, BOX2D_COLLIDE)), "b2CollidePolygons", target);
                row("", off, get(pair_name(sc.n, apart, BOX2D_OVERLAP)), "b2TestOverlap", "");
                if (v3_linked() != nullptr) {
                    row("", off, get(pair_name(sc.n, apart, BOX2D3_COLLIDE)), "v3 b2CollidePolygons",
                        apart ? "<= 0.5" : "<= 0.8");
                }
            }
            row(sc.n <= 8 ? "" : what, off, get(pair_name(sc.n, apart, CHIPMUNK)), "cpShapesCollide", "");
            if (!apart && sc.n == 4) {
                double on = get(pair_name(4, false, RAVOLT_ON));
                row("boxes overlapping, drawing on", on, get(pair_name(4, false, BOX2D_COLLIDE)),
                    "b2CollidePolygons", "");
                double floor = get("division_floor/512");
                row("  per drawn marker sample (on - off)", (on - off) / on_samples_per_query, floor,
                    "one division", "<= 2.0");
                double point = get("contact_point");
                row("  of which the contact point alone", point, off, "the query, drawing off", "");
            }
        }
    }
    std::printf("  (b2CollidePolygons also clips a two-point manifold; project_points draws its markers when on)\n");
    if (v3_linked() != nullptr) {
        std::printf("  (v3 b2CollidePolygons: %s, in float, with the pair's relative pose computed for each call)\n",
                    v3_linked());
    }
    const int counts[] = {10, 100, 1000};
    for (int n : counts) {
        char what[96];
        std::snprintf(what, sizeof what, "RV_tick, %d boxes, per pair", n);
        double ours = get("ravolt_tick/" + std::to_string(n));
        row(what, ours, get("box2d_all_pairs/" + std::to_string(n)), "all-pairs b2TestOverlap",
            n == 1000 ? "<= 0.25" : "flat");
        row("", ours, get("box2d_step/" + std::to_string(n)), "b2World::Step (broad ph.)", "");
    }
    row("motion step, 1000 boxes, per box", get("motion_step/1000/0"), get("motion_step/1000/1"),
        "the same with glibc sincos", "<= 1.5");
    double inside = get("draw_line/500/0") / draw_samples_inside;
    row("draw_line inside the picture, per sample", inside, get("division_floor/512"), "one division",
        "<= 2.0");
    double long_line = get("draw_line/1000000000/0"), visible = get("draw_line/1000000000/1");
    row("draw_line length 1e9, per visible sample", long_line / draw_samples_long,
        visible / draw_samples_long, "its visible part alone", "<= 2.0");
    double frame = get("render_debug"), floor = get("frame_floor/0");
    row("RV_render_debug, per frame (ns)", frame, floor, "fill + upload + present", "<= 1.2");
    std::printf("  floor parts: fill %.0f ns, upload %.0f ns, render copy and present %.0f ns\n",
                get("frame_floor/1"), get("frame_floor/2"), get("frame_floor/3"));
}

void register_benchmarks() {
    // A warm-up: the first case timed pays for the process's cold start
    // (first touches of code and data, a clock still ramping up), and only
    // libravolt's case comes first. Its row is measured again below and
    // that run is the one the table keeps.
    benchmark::RegisterBenchmark("pair", BM_pair)->Args({4, 1, RAVOLT_OFF});
    const int sizes[] = {4, 8, 16, 32};
    for (int n : sizes) {
        for (int apart = 1; apart >= 0; apart--) {
            std::vector<engine> engines = {RAVOLT_OFF, CHIPMUNK};
            if (n <= 8) {  // b2_maxPolygonVertices is 8
                engines.push_back(BOX2D_COLLIDE);
                engines.push_back(BOX2D_OVERLAP);
                if (v3_linked() != nullptr) engines.push_back(BOX2D3_COLLIDE);
            }
            if (n == 4 && !apart) engines.push_back(RAVOLT_ON);
            for (engine e : engines) {
                benchmark::RegisterBenchmark("pair", BM_pair)->Args({n, apart, e});
            }
        }
    }
    benchmark::RegisterBenchmark("contact_point", BM_contact_point);
    for (int n : {10, 100, 1000}) {
        benchmark::RegisterBenchmark("ravolt_tick", BM_ravolt_tick)->Arg(n);
        benchmark::RegisterBenchmark("box2d_all_pairs", BM_box2d_all_pairs)->Arg(n);
        benchmark::RegisterBenchmark("box2d_step", BM_box2d_step)->Arg(n);
    }
    benchmark::RegisterBenchmark("motion_step", BM_motion_step)->Args({1000, 0});
    benchmark::RegisterBenchmark("motion_step", BM_motion_step)->Args({1000, 1});
    benchmark::RegisterBenchmark("draw_line", BM_draw_line)->Args({500, 0});
    benchmark::RegisterBenchmark("draw_line", BM_draw_line)->Args({1000000000, 0});
    benchmark::RegisterBenchmark("draw_line", BM_draw_line)->Args({1000000000, 1});
    benchmark::RegisterBenchmark("division_floor", BM_division_floor)->Arg(512);
    benchmark::RegisterBenchmark("render_debug", BM_render_debug);
    for (int part = 0; part < 4; part++) {
        benchmark::RegisterBenchmark("frame_floor", BM_frame_floor)->Arg(part);
    }
}

// Samples that project_points draws for one overlapping box pair: 40 for the
// reference normal and 40 for each of the incident box's four normals.
const double kMarkerSamplesPerQuery = 5 * 40;

// ---- Case 8: instruction counts ----

#ifdef HAVE_CALLGRIND
// One dump per case, named after it; bench/run divides by the count.
template <typename F>
void count_case(const char* name, F&& run) {
    run();  // warm: lazy binding, first touches
    CALLGRIND_ZERO_STATS;
    CALLGRIND_START_INSTRUMENTATION;
    run();
    CALLGRIND_STOP_INSTRUMENTATION;
    CALLGRIND_DUMP_STATS_AT(name);
}

int callgrind_mode() {
    if (!RUNNING_ON_VALGRIND) {
        std::fprintf(stderr, "ravolt_bench: --callgrind runs under valgrind --tool=callgrind\n");
        return 2;
    }
    const std::size_t q = 4096;
    for (int apart = 1; apart >= 0; apart--) {
        pair_set* s = pairs_of(8, apart);
        std::string tag = apart ? "apart" : "overlap";
        count_case(("octagons_" + tag + "_ravolt_off/4096").c_str(), [&] {
            drawing_off off;
            benchmark::DoNotOptimize(run_ravolt_queries(s, q));
        });
        count_case(("octagons_" + tag + "_b2CollidePolygons/4096").c_str(),
                   [&] { benchmark::DoNotOptimize(run_box2d_collide(s, q)); });
        if (s->v3 != nullptr) {
            count_case(("octagons_" + tag + "_v3_b2CollidePolygons/4096").c_str(),
                       [&] { benchmark::DoNotOptimize(v3_collide(s->v3, q)); });
        }
    }
    for (int apart = 1; apart >= 0; apart--) {
        pair_set* s = pairs_of(4, apart);
        std::string tag = apart ? "apart" : "overlap";
        count_case(("boxes_" + tag + "_ravolt_off/4096").c_str(), [&] {
            drawing_off off;
            benchmark::DoNotOptimize(run_ravolt_queries(s, q));
        });
        if (!apart) {
            count_case(("boxes_" + tag + "_ravolt_on/4096").c_str(),
                       [&] { benchmark::DoNotOptimize(run_ravolt_queries(s, q)); });
        }
        if (!apart) {
            const contact_edges& e = overlapping_box_edges();
            count_case(("boxes_" + tag + "_ravolt_contact_point/4096").c_str(),
                       [&] { benchmark::DoNotOptimize(run_contact_points(e, q)); });
        }
        count_case(("boxes_" + tag + "_b2CollidePolygons/4096").c_str(),
                   [&] { benchmark::DoNotOptimize(run_box2d_collide(s, q)); });
        if (s->v3 != nullptr) {
            count_case(("boxes_" + tag + "_v3_b2CollidePolygons/4096").c_str(),
                       [&] { benchmark::DoNotOptimize(v3_collide(s->v3, q)); });
        }
        count_case(("boxes_" + tag + "_b2TestOverlap/4096").c_str(),
                   [&] { benchmark::DoNotOptimize(run_box2d_overlap(s, q)); });
        count_case(("boxes_" + tag + "_cpShapesCollide/4096").c_str(),
                   [&] { benchmark::DoNotOptimize(run_chipmunk(s, q)); });
    }
    for (int n : {10, 100, 1000}) {
        ravolt_world* ours = make_ravolt_world(n);
        box2d_all_pairs* all = make_box2d_all_pairs(n);
        b2World* world = make_box2d_world(n);
        std::string pairs = std::to_string(static_cast<long>(pairs_in(n)));
        count_case(("tick" + std::to_string(n) + "_RV_tick/" + pairs).c_str(), [&] { RV_tick(&ours->scene, kStep); });
        count_case(("tick" + std::to_string(n) + "_all_pairs_b2TestOverlap/" + pairs).c_str(),
                   [&] { benchmark::DoNotOptimize(box2d_all_pairs_tick(all)); });
        count_case(("tick" + std::to_string(n) + "_b2World_Step/" + pairs).c_str(),
                   [&] { world->Step(static_cast<float>(kStep), 8, 3); });
    }
    return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Headless unless the caller chose a driver: the frame is measured, not shown.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    if (RV_init() != RV_INIT_OK) {
        std::fprintf(stderr, "ravolt_bench: RV_init failed: %s\n", SDL_GetError());
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--callgrind") == 0) {
#ifdef HAVE_CALLGRIND
        return callgrind_mode();
#else
        std::fprintf(stderr, "ravolt_bench: built without valgrind/callgrind.h\n");
        return 2;
#endif
    }
    if (argc > 1 && std::strcmp(argv[1], "--scaling") == 0) {
        run_scaling();
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--queries") == 0) {
        run_queries();
        return 0;
    }
    register_benchmarks();
    benchmark::Initialize(&argc, argv);
    table_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double inside = make_lines(500, false).samples;
    double visible = make_lines(1e9, true).samples;  // the samples that land inside
    print_table(reporter.ns, inside, visible, kMarkerSamplesPerQuery);
    run_scaling();
    run_queries();
    benchmark::Shutdown();
    return 0;
}
