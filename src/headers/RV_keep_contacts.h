/* Leaving a scene's contact list out: for a program that never asks a scene
 * for its contacts, so that a crowd costs it no list. Compiles as C11 and as
 * C++. */
#ifndef RV_KEEP_CONTACTS_H
#define RV_KEEP_CONTACTS_H

#include "RV_structs.h"

/// Whether the ticks of this scene keep its contact list (RV_contacts.h):
/// keep 0 leaves the list out from now on, releasing the room it holds, so
/// that RV_get_contacts returns -1 for the scene; any other keep lists
/// again from the next tick on. Flags and pictures are the same either way.
/// A scene keeps its list unless told: the choice stays with the scene's
/// address, as its list does, until RV_new_scene returns that address again.
/// Returns 0, or -1 when scene is NULL or the library could not allocate the
/// scene's state (the choice is then not made). Not while the scene ticks.
RV_API int RV_keep_contacts(const RV_scene* scene, int keep);

#endif /* RV_KEEP_CONTACTS_H */
