// RV_tick shared among 2 to 16 of the library's workers, against the same
// tick on one thread, which fuzz_broad_phase holds to the reference model
// (the model's every pair of a few hundred shapes would leave the fuzzer a
// handful of runs a second): the broad phase target's crowds (build_crowd)
// laid out again in tiles, each tile moved by any vector, until the scene
// has the slots that a tick shares. Shapes, flags, the contact list and its
// order, and the frame must agree bit for bit after every tick.

#include "RV_contacts.h"
#include "RV_workers.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kMostPixels = 500 * 500;
constexpr int kSharedSlots = 256;  // the fewest slots a tick shares
uint32_t our_frame[kMostPixels];
uint32_t shared_frame[kMostPixels];

// Whole-frame loops, untraced: see fuzz_support.h.
FUZZ_UNTRACED void clear_frame(size_t pixels) {
    for (size_t p = 0; p < pixels; p++) our_frame[p] = 0x01020304u;
}

FUZZ_UNTRACED void keep_frame(size_t pixels) {
    for (size_t p = 0; p < pixels; p++) shared_frame[p] = our_frame[p];
}

FUZZ_UNTRACED bool same_frames(size_t pixels) {
    for (size_t p = 0; p < pixels; p++) {
        if (shared_frame[p] != our_frame[p]) return false;
    }
    return true;
}

// The crowd again in tiles up to kSharedSlots slots, tile k moved by k
// times step; a shape in two slots of the crowd is so in every tile.
void tile(fuzz::reader& in, fuzz::scene_of_bytes* t) {
    int count = t->scene.shape_count;
    if (count == 0) return;
    RV_vector_2 step = in.vector();
    std::vector<RV_shape*> slots(t->slots.get(), t->slots.get() + count);
    size_t originals = t->owned.size();
    for (int k = 1; static_cast<int>(slots.size()) < kSharedSlots; k++) {
        size_t first = t->owned.size();
        for (size_t o = 0; o < originals; o++) {
            t->owned.push_back(fuzz::copy_of(*t->owned[o]));
            RV_shape& s = t->owned.back()->shape;
            s.position = {s.position.x + k * step.x, s.position.y + k * step.y};
        }
        for (int i = 0; i < count; i++) {
            size_t o = 0;
            while (&t->owned[o]->shape != t->slots[i]) o++;
            slots.push_back(&t->owned[first + o]->shape);
        }
    }
    t->slots.reset(new RV_shape*[slots.size()]);
    std::copy(slots.begin(), slots.end(), t->slots.get());
    t->scene.shapes = t->slots.get();
    t->scene.shape_count = static_cast<uint16_t>(slots.size());
}

std::vector<RV_contact> contacts_of(const RV_scene* scene) {
    int count = RV_get_contacts(scene, nullptr, 0);
    std::vector<RV_contact> contacts(static_cast<size_t>(count > 0 ? count : 0));
    if (count > 0) RV_get_contacts(scene, contacts.data(), count);
    return contacts;
}

void require_same_contacts(const std::vector<RV_contact>& got, const std::vector<RV_contact>& want) {
    fuzz::require(got.size() == want.size(), "the shared tick's contact count is not one thread's");
    for (size_t c = 0; c < got.size(); c++) {
        fuzz::require(got[c].slot_1 == want[c].slot_1 && got[c].slot_2 == want[c].slot_2,
                      "the shared tick's contacts are not one thread's, in its order");
        fuzz::require_same(reference::record_difference(got[c].data, want[c].data),
                           "a contact of the shared tick is not one thread's");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::probe_long_lines();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::reader in{data, size};
    bool with_frame = (in.byte() & 1) && fuzz::long_lines_are_cheap();
    fuzz::frame_size frame = fuzz::read_frame_size(in);
    size_t pixels = static_cast<size_t>(frame.width) * frame.height;
    int workers = 2 + in.byte() % 15;
    int ticks = 1 + in.byte() % 2;

    fuzz::scene_of_bytes ours;
    fuzz::build_crowd(in, &ours);
    tile(in, &ours);

    for (int t = 0; t < ticks; t++) {
        double deltatime = in.number();
        reference::scene_state before = reference::save(ours.scene);

        RV_set_workers(workers);
        clear_frame(pixels);
        fuzz::use_frame(frame, with_frame ? our_frame : nullptr);
        fuzz::require(RV_tick(&ours.scene, deltatime) == 0, "the shared tick returned nonzero");
        reference::scene_state shared = reference::save(ours.scene);
        std::vector<RV_contact> shared_contacts = contacts_of(&ours.scene);
        keep_frame(pixels);

        reference::restore(&ours.scene, before);
        RV_set_workers(1);
        clear_frame(pixels);
        fuzz::require(RV_tick(&ours.scene, deltatime) == 0, "RV_tick returned nonzero");
        fuzz::require_same(reference::scene_difference(ours.scene, shared), "the shared tick's shapes");
        require_same_contacts(shared_contacts, contacts_of(&ours.scene));
        fuzz::require(!with_frame || same_frames(pixels), "the shared tick's frame is not one thread's");
    }
    fuzz::use_frame({0, 0}, nullptr);
    return 0;
}
