// The fast collision pass, the broad phase leaving out pairs it proves apart,
// and the fast sets' query and pass compiled per target. May use the fast
// query, the broad phase, the shared pass and the written pass's marking of
// a contact.
#pragma once

#include "broad_phase.h"
#include "fast_query.h"
#include "shared_pass.h"
#include "switchboard.h"
#include "written_collision.h"

// The grid of this tick, when the pass is to use it.
static bool fast_build_grid(broad_phase_scratch* grid, RV_scene* scene) {
    return build::broad_phase && grid != nullptr && broad_phase_build(*grid, scene);
}

// The written pass over the fast query, which is inlined. The broad phase
// leaves out only pairs whose query would return 0.0 and draw nothing, and
// keeps the order of the rest; without it every pair goes to the query.
template <class L>
[[gnu::always_inline]] static inline void fast_pass(RV_scene* scene, contact_list* contacts,
                                                   broad_phase_scratch* grid) {
    bool culled = fast_build_grid(grid, scene);
    if (culled) begin_candidates(*grid, &grid->cursor, 0, scene->shape_count);
    for (int i = 0; i < scene->shape_count; i++) {
        RV_shape* shape_1 = scene->shapes[i];
        candidate_list candidates = culled ? broad_phase_candidates(*grid, &grid->cursor, i) : candidate_list{nullptr, i};
        for (int c = 0; c < candidates.count; c++) {
            int j = candidates.slots == nullptr ? c : candidates.slots[c];
            RV_shape* shape_2 = scene->shapes[j];
            projected_points_data data = fast_query<L>(shape_1, shape_2);
            if (data.penetration != 0.0) {
                mark_contact(scene, contacts, i, j, data);
            }
        }
    }
}

// Room for slots slots in the worker's room; null when it cannot grow.
static uint16_t* slot_room(worker_room* room, std::size_t slots) {
    return room_for(&room->slots, &room->slot_room, slots) ? room->slots : nullptr;
}

// fast_pass's pairs for the chunks a worker takes, each chunk's lists made
// by a cursor of the worker's own.
template <class L>
[[gnu::always_inline]] static inline void fast_shared_pairs(shared_pass* pass, int worker) {
    RV_shape** shapes = pass->scene->shapes;
    broad_phase_scratch* grid = pass->grid;
    worker_room* room = open_room(worker);
    candidate_cursor cursor;
    if (pass->culled) {
        std::size_t slots = static_cast<std::size_t>(pass->scene->shape_count);
        uint16_t* lists = slot_room(room, kCursorLists * slots);
        if (lists == nullptr) {
            pass->short_of_room.store(true, std::memory_order_relaxed);
            return;
        }
        give_cursor_room(&cursor, lists, slots);
    }
    chunk_in_hand chunk;
    while (next_pair_chunk(pass, room, &chunk)) {
        if (pass->culled) begin_candidates(*grid, &cursor, chunk.first_slot, chunk.end_slot);
        for (int i = chunk.first_slot; i < chunk.end_slot; i++) {
            candidate_list candidates =
                pass->culled ? broad_phase_candidates(*grid, &cursor, i) : candidate_list{nullptr, i};
            for (int c = 0; c < candidates.count; c++) {
                int j = candidates.slots == nullptr ? c : candidates.slots[c];
                take_pair(pass, room, &chunk, i, j, fast_query<L>(shapes[i], shapes[j]));
            }
        }
        finish_chunk(pass, worker, room, chunk);
    }
}

// ---- The fast sets' query and pass ----
//
// Each compiled for its target: the baseline instruction set with two
// lanes, AVX2 with four. Every pair but two four-point shapes goes through
// one function per target, fast_query_other, so that the common case keeps
// the small frame of its own instance.
template <>
[[gnu::noinline]] projected_points_data fast_query_other<lanes::set<2>>(RV_shape* shape_a, RV_shape* shape_b) {
    return fast_query_rest<lanes::set<2>>(shape_a, shape_b);
}
template <>
[[gnu::noinline, gnu::target("avx2")]] projected_points_data fast_query_other<lanes::set<4>>(RV_shape* shape_a,
                                                                                          RV_shape* shape_b) {
    return fast_query_rest<lanes::set<4>>(shape_a, shape_b);
}

namespace baseline {
static projected_points_data query(RV_shape* shape_a, RV_shape* shape_b) {
    return fast_query<lanes::set<2>>(shape_a, shape_b);
}
static void pass(RV_scene* scene, contact_list* contacts, broad_phase_scratch* grid) {
    fast_pass<lanes::set<2>>(scene, contacts, grid);
}
static void shared_pairs(shared_pass* pass, int worker) { fast_shared_pairs<lanes::set<2>>(pass, worker); }
}  // namespace baseline

namespace avx2 {
[[gnu::target("avx2")]] static projected_points_data query(RV_shape* shape_a, RV_shape* shape_b) {
    return fast_query<lanes::set<4>>(shape_a, shape_b);
}
[[gnu::target("avx2")]] static void pass(RV_scene* scene, contact_list* contacts, broad_phase_scratch* grid) {
    fast_pass<lanes::set<4>>(scene, contacts, grid);
}
[[gnu::target("avx2")]] static void shared_pairs(shared_pass* pass, int worker) {
    fast_shared_pairs<lanes::set<4>>(pass, worker);
}
}  // namespace avx2
