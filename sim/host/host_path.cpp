// The confined walk (see host_path.h).  The path is consumed from a pending
// text; a symbolic link met on the way is read through an O_PATH|O_NOFOLLOW
// descriptor and its target spliced in front of what is left, an absolute
// target first translated into the folder (or refused) and the walk
// restarted at the folder.  ".." pops a descriptor this walk pushed, so it
// cannot climb past the folder whatever the host's tree looks like.
//
// Invariant: fds[0..depth] are the folders from the confining one down to
// the current one; fds[1..depth] are owned by the walk and closed on every
// exit, except the one handed out as the result.
#include "sim/host/host_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t WALK_TEXT_MAX = 1024; // a path with its links spliced in
constexpr int WALK_DEPTH_MAX = 64;     // folders held open by one walk
constexpr int WALK_LINKS_MAX = 40;     // links followed by one walk

// Scratch texts, static so the walk takes little machine stack (it runs on
// the interpreter's thread with the board's stack size).
char pending[WALK_TEXT_MAX + 1];
char spliced[WALK_TEXT_MAX + 1];
char link_target[WALK_TEXT_MAX + 1];

bool is_name(const char *s, size_t n, const char *what) { return strlen(what) == n && memcmp(s, what, n) == 0; }

// Replaces pending with the link's target, "/" and rest; *restart when the
// target was absolute (and inside the folder), so the walk starts over at it.
int splice_link(const host_folder_t *folder, int link_fd, const char *rest, bool *restart) {
    ssize_t n = readlinkat(link_fd, "", link_target, sizeof link_target);
    if (n < 0) {
        return errno;
    }
    if ((size_t)n >= sizeof link_target) {
        return ENAMETOOLONG;
    }
    link_target[n] = '\0';
    const char *t = link_target;
    *restart = false;
    if (t[0] == '/') {
        size_t rl = folder->root_real_len;
        if (rl > 1) {
            // The folder "/" holds every absolute path; any other holds those below it.
            if (strncmp(t, folder->root_real, rl) != 0 || (t[rl] != '/' && t[rl] != '\0')) {
                return EACCES;
            }
            t += rl;
        }
        *restart = true;
    }
    size_t tl = strlen(t), rest_len = strlen(rest);
    if (tl + 1 + rest_len > WALK_TEXT_MAX) {
        return ENAMETOOLONG;
    }
    memcpy(spliced, t, tl);
    spliced[tl] = '/';
    memcpy(spliced + tl + 1, rest, rest_len + 1);
    memcpy(pending, spliced, tl + 1 + rest_len + 1);
    return 0;
}

} // namespace

bool host_folder_open(host_folder_t *folder, const char *dir) {
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (realpath(dir, folder->root_real) == nullptr) {
        int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    folder->root_fd = fd;
    folder->root_real_len = strlen(folder->root_real);
    return true;
}

void host_walk_done(const host_folder_t *folder, host_walk_t *w) {
    if (w->dir_fd >= 0 && w->dir_fd != folder->root_fd) {
        close(w->dir_fd);
    }
    w->dir_fd = -1;
}

int host_walk(const host_folder_t *folder, const char *cwd, const char *path, bool follow_last, host_walk_t *out) {
    out->dir_fd = -1;
    out->name[0] = '\0';
    size_t plen = strlen(path);
    size_t clen = path[0] == '/' ? 0 : strlen(cwd);
    if (clen + 1 + plen > WALK_TEXT_MAX) {
        return ENAMETOOLONG;
    }
    memcpy(pending, cwd, clen);
    pending[clen] = '/';
    memcpy(pending + clen + 1, path, plen + 1);

    int fds[WALK_DEPTH_MAX];
    int depth = 0;
    fds[0] = folder->root_fd;
    int links = 0;
    int err = 0;
    size_t pos = 0;
    bool done = false;
    // The result is the current folder and name: its descriptor leaves the stack.
    auto finish = [&](const char *name, size_t n) {
        out->dir_fd = fds[depth];
        memcpy(out->name, name, n);
        out->name[n] = '\0';
        if (depth > 0) {
            --depth;
        }
        done = true;
    };
    while (!done && err == 0) {
        while (pending[pos] == '/') {
            ++pos;
        }
        if (pending[pos] == '\0') {
            finish(".", 1);
            break;
        }
        const char *c = pending + pos;
        size_t n = strcspn(c, "/");
        size_t next = pos + n;
        size_t after = next;
        while (pending[after] == '/') {
            ++after;
        }
        bool last = pending[after] == '\0';
        if (n > NAME_MAX) {
            err = ENAMETOOLONG;
            break;
        }
        if (is_name(c, n, ".")) {
            pos = next;
            continue;
        }
        if (is_name(c, n, "..")) {
            if (depth == 0) {
                err = EACCES; // above the folder
                break;
            }
            close(fds[depth--]);
            pos = next;
            continue;
        }
        if (last && !follow_last) {
            finish(c, n);
            break;
        }
        char name[NAME_MAX + 1];
        memcpy(name, c, n);
        name[n] = '\0';
        int fd = openat(fds[depth], name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (last && errno == ENOENT) {
                finish(name, n); // not there yet: the caller may make it
            } else {
                err = errno;
            }
            break;
        }
        struct stat st;
        if (fstat(fd, &st) != 0) {
            err = errno;
            close(fd);
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            bool restart = false;
            err = ++links > WALK_LINKS_MAX ? ELOOP : splice_link(folder, fd, pending + next, &restart);
            close(fd);
            if (err == 0 && restart) {
                while (depth > 0) {
                    close(fds[depth--]);
                }
            }
            pos = 0;
            continue;
        }
        if (last) {
            close(fd);
            finish(name, n);
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            close(fd);
            err = ENOTDIR;
            break;
        }
        if (depth + 1 >= WALK_DEPTH_MAX) {
            close(fd);
            err = ENAMETOOLONG;
            break;
        }
        fds[++depth] = fd;
        pos = next;
    }
    while (depth > 0) {
        close(fds[depth--]); // the folders above the result, or all of them on failure
    }
    if (err != 0) {
        host_walk_done(folder, out);
    }
    return err;
}
