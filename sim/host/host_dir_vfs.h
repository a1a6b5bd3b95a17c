// The host folder as a filesystem object for `tarnwick run`: the VFS
// mounts it at "/", so imports, open() and os reach the program's folder
// through the same method calls a FAT volume answers.
//
// Invariant: no path handed to the object ever names anything outside the
// folder; "..", absolute symbolic links and relative ones are resolved one
// component at a time from descriptors the object holds (host_path.h), and
// whatever would leave the folder is refused with OSError EACCES.
#pragma once

#include "py/obj.h"

// Opens dir as the folder to serve; false (errno set) when it is no
// readable directory.  Called once, before the interpreter starts.
bool host_dir_vfs_open(const char *dir);

// The filesystem object (a static one) for the folder opened above.
ov_obj_t host_dir_vfs_obj();
