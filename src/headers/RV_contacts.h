/* The pairs in contact found by the latest RV_tick, for a program to build
 * on without asking the query again. Compiles as C11 and as C++. */
#ifndef RV_CONTACTS_H
#define RV_CONTACTS_H

#include "RV_structs.h"

/// One pair in contact: shapes[slot_1] and shapes[slot_2] of the ticked
/// scene, slot_1 > slot_2, with the query's record for them (shapes[slot_1]
/// was its first argument). The record's shape pointers are borrowed.
typedef struct RV_contact {
    int slot_1;                  ///< the later slot in the scene's shapes array
    int slot_2;                  ///< the earlier slot
    projected_points_data data;  ///< penetration, edges, shapes and contact_point
} RV_contact;

/// Copies up to capacity of the latest RV_tick's contacts, in the order the
/// tick found them, into the caller's array (NULL is fine when capacity is
/// 0) and returns how many there were, which may exceed capacity. Returns -1
/// when the latest RV_tick was on another scene or there was none, and when
/// the library could not allocate room for that tick's whole list.
RV_API int RV_get_contacts(const RV_scene* scene, RV_contact* contacts, int capacity);

#endif /* RV_CONTACTS_H */
