// The collision pass shared among workers: the slots in chunks that the
// workers take in turn, each chunk's outcome recorded in pass order in its
// worker's room, and what the merge needs to put the chunks back in order.
// May use the workers, the contact list, the written collision code and the
// scene's state.
#pragma once

#include "RV_contacts.h"
#include "contact_list.h"
#include "scene_state.h"
#include "workers.h"
#include "written_collision.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Chunks per worker: enough that a worker whose chunks are dear is made up
// for by the others, few enough that a chunk's set-up stays small.
constexpr int kChunksPerWorker = 8;
constexpr int kMinChunkSlots = 32;

namespace {
// A tick's slots cut into chunks of chunk_slots, handed out in turn.
struct slot_chunks {
    int count;
    int chunk_slots, chunk_count;
    std::atomic<int> next;
};

// A line to be drawn after the pass.
struct drawn_line {
    RV_vector_2 from, to;
    uint32_t color;
};

// A worker's room, kept from tick to tick: the contacts of the chunks it
// took, with drawing on the lines their pairs draw, and room for the lists
// it makes. A cache line of its own, since its worker writes the counts
// for every record.
struct alignas(64) worker_room {
    RV_contact* records;
    std::size_t room, count;
    drawn_line* lines;
    std::size_t line_room, line_count;
    uint16_t* slots;
    std::size_t slot_room;
};

// Where one chunk's records lie: contacts from first in its worker's room,
// their place in the list from offset on, and lines [line_first, line_end)
// of the room. Written once the chunk is done: the records of neighbouring
// chunks are written by other workers.
struct chunk_record {
    int worker;
    uint32_t first;
    uint32_t contacts;
    std::size_t offset;
    std::size_t line_first, line_end;
};

// The chunk that a worker is taking, on its own stack while it runs.
struct chunk_in_hand {
    int index;
    int first_slot, end_slot;
    uint32_t first;  // its first record in the worker's room
    uint32_t contacts;
    std::size_t line_first;
};

// One tick's shared pass.
struct shared_pass {
    RV_scene* scene;
    broad_phase_scratch* grid;  // with culled, its lists are the candidates
    bool culled;
    bool listing;  // the tick keeps a contact list: record every pair in contact
    bool drawing;  // the markers are drawn later: keep every line that may show
    slot_chunks chunks;
    chunk_record* chunk_records;
    std::atomic<bool> short_of_room;  // a record was lost: the tick passes again on one thread
};
}  // namespace

// Only the tick that holds the workers uses these (workers.h).
static worker_room worker_rooms[kMaxWorkers];
static chunk_record* chunk_table;
static std::size_t chunk_table_room;

// Room of count elements in *block, grown when short; false when it cannot grow.
template <class T>
static bool room_for(T** block, std::size_t* room, std::size_t count) {
    if (*room >= count) return true;
    void* grown = std::malloc(count * sizeof(T));
    if (grown == nullptr) return false;
    std::free(*block);
    *block = static_cast<T*>(grown);
    *room = count;
    return true;
}

// count items in chunks of chunk_slots.
static void set_chunks(slot_chunks* chunks, int count, int chunk_slots) {
    chunks->count = count;
    chunks->chunk_slots = chunk_slots;
    chunks->chunk_count = (count + chunk_slots - 1) / chunk_slots;
    chunks->next.store(0, std::memory_order_relaxed);
}

// Chunks of a tick of count slots on workers threads: at most
// workers * kChunksPerWorker.
static void cut_into_chunks(slot_chunks* chunks, int count, int workers) {
    int wanted = workers * kChunksPerWorker;
    set_chunks(chunks, count, std::max(kMinChunkSlots, (count + wanted - 1) / wanted));
}

// Calls each(chunk, first, end) for the chunks this worker takes.
template <class Each>
[[gnu::always_inline]] static inline void take_chunks(slot_chunks* chunks, Each&& each) {
    for (;;) {
        int chunk = chunks->next.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= chunks->chunk_count) return;
        int first = chunk * chunks->chunk_slots;
        each(chunk, first, std::min(first + chunks->chunk_slots, chunks->count));
    }
}

// Room for one more item in *items, of which *room fit; false when it
// cannot grow.
template <class T>
[[gnu::noinline]] static bool grow_room(T** items, std::size_t* room) {
    std::size_t grown = *room == 0 ? kFirstContactRoom : *room * 2;
    void* block = std::realloc(*items, grown * sizeof(T));
    if (block == nullptr) return false;
    *items = static_cast<T*>(block);
    *room = grown;
    return true;
}

// A line that the pass would draw now, kept to be drawn after it unless the
// line kernel would draw nothing of it.
static void keep_line(shared_pass* pass, worker_room* room, RV_vector_2 from, RV_vector_2 to, uint32_t color) {
    if (line_misses_kernel(from, to)) return;
    if (room->line_count == room->line_room && !grow_room(&room->lines, &room->line_room)) {
        pass->short_of_room.store(true, std::memory_order_relaxed);
        return;
    }
    room->lines[room->line_count++] = {from, to, color};
}

// RV_SHAPE_IS_COLLIDING, set on a shape that pairs on other workers may
// set at the same time: an atomic or, so every worker's flag stays, and the
// flags end as one thread sets them whatever the order.
static void set_colliding(RV_shape* shape) {
    std::atomic_ref<uint16_t> flags(shape->flags);
    if (!(flags.load(std::memory_order_relaxed) & RV_SHAPE_IS_COLLIDING)) {
        flags.fetch_or(RV_SHAPE_IS_COLLIDING, std::memory_order_relaxed);
    }
}

// The lines a pair draws in the pass, in its order: the query's, then a
// contact's two.
[[gnu::noinline]] static void keep_lines(shared_pass* pass, worker_room* room, const projected_points_data& data) {
    auto line = [pass, room](RV_vector_2 from, RV_vector_2 to, uint32_t color) {
        keep_line(pass, room, from, to, color);
    };
    query_lines(data, line);
    if (data.penetration != 0.0) contact_lines(data, line);
}

// One pair's outcome: the flags of a pair in contact, its record where the
// list needs it, and with drawing on the lines of a pair that no edge
// separates.
[[gnu::always_inline]] static inline void take_pair(shared_pass* pass, worker_room* room, chunk_in_hand* chunk, int i,
                                                    int j, const projected_points_data& data) {
    if (pass->drawing && data.reference_shape != nullptr) keep_lines(pass, room, data);
    if (!(data.penetration != 0.0)) return;  // NaN is a contact, as the pass has it
    set_colliding(pass->scene->shapes[i]);
    set_colliding(pass->scene->shapes[j]);
    chunk->contacts++;
    if (!pass->listing) return;
    if (room->count == room->room && !grow_room(&room->records, &room->room)) {
        pass->short_of_room.store(true, std::memory_order_relaxed);
        return;
    }
    room->records[room->count++] = {i, j, data};
}

// This worker's room for the pairs of this tick, empty.
static worker_room* open_room(int worker) {
    worker_room* room = &worker_rooms[worker];
    room->count = 0;
    room->line_count = 0;
    return room;
}

// The next chunk this worker takes, its slots chunk->first_slot to
// end_slot - 1; false when none is left. Its records follow in the
// worker's room until finish_chunk. Plain functions, not a loop over a
// lambda: a lambda would not take on the target of the fast sets' kernels
// that call these.
[[gnu::always_inline]] static inline bool next_pair_chunk(shared_pass* pass, const worker_room* room,
                                                          chunk_in_hand* chunk) {
    slot_chunks& chunks = pass->chunks;
    int c = chunks.next.fetch_add(1, std::memory_order_relaxed);
    if (c >= chunks.chunk_count) return false;
    chunk->index = c;
    chunk->first_slot = c * chunks.chunk_slots;
    chunk->end_slot = std::min(chunk->first_slot + chunks.chunk_slots, chunks.count);
    chunk->first = static_cast<uint32_t>(room->count);
    chunk->contacts = 0;
    chunk->line_first = room->line_count;
    return true;
}

[[gnu::always_inline]] static inline void finish_chunk(shared_pass* pass, int worker, const worker_room* room,
                                                       const chunk_in_hand& chunk) {
    pass->chunk_records[chunk.index] = {worker, chunk.first, chunk.contacts, 0, chunk.line_first, room->line_count};
}
