// Paths confined to one host folder: a walk from the folder's descriptor,
// one component at a time, that reads every symbolic link before following
// it and refuses any step that would leave the folder.
//
// Invariant: a successful walk ends in a descriptor of a folder inside the
// confining folder (the folder itself included) and a last component that
// is one plain name ("." for that folder itself), never "..", never holding
// a slash.  Every descriptor the walk opened and does not hand out is
// closed before it returns, on every path.
#pragma once

#include <climits>
#include <cstddef>

// The confining folder.
struct host_folder_t {
    int root_fd;              // the folder, O_DIRECTORY
    char root_real[PATH_MAX]; // its real path: absolute links inside it are followed
    size_t root_real_len;
};

// Where a walk ends: the folder that holds the last component, and its name.
struct host_walk_t {
    int dir_fd;              // the folder's root_fd or a descriptor of its own
    char name[NAME_MAX + 1]; // the last component; "." for the folder dir_fd itself
};

// Opens dir as the confining folder; false with errno set when it cannot.
bool host_folder_open(host_folder_t *folder, const char *dir);

// Walks path, absolute within the folder or relative to cwd (itself
// absolute within the folder).  With follow_last a link in the last place
// is followed too (to open or list what it names); without it the link
// itself is the result (to remove or rename it).  A last component that
// does not exist is a result (to create it).  Answers 0, EACCES for a step
// out of the folder (".." above it, a link leading out), ELOOP past 40
// links, ENAMETOOLONG, or the host's errno; after 0 call host_walk_done.
// Not reentrant: it works in static buffers.
int host_walk(const host_folder_t *folder, const char *cwd, const char *path, bool follow_last, host_walk_t *out);

// Closes what the walk handed out (nothing for the folder's own descriptor).
void host_walk_done(const host_folder_t *folder, host_walk_t *w);
