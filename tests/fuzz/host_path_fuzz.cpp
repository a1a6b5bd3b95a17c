// Fuzz harness of the confined walk of `tarnwick run`'s host folder: any
// path, from two current folders, with and without following the last
// link, over a fixture folder full of links that lead in, out, in circles
// and nowhere.  A finding is a result outside the folder, a last component
// that is a link when links were to be followed, a name holding a slash or
// "..", or a descriptor left open.
//
// Input: byte 0 bit 0 follows the last link, bit 1 walks from "/a/b"
// instead of "/"; the rest is the path (up to its first NUL).
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/host/host_path.h"

namespace {

char top[] = "/tmp/host_path_fuzz_XXXXXX";
host_folder_t folder;

void must(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "host_path_fuzz: fixture: %s\n", what);
        abort();
    }
}

void make_file(const char *path) {
    int fd = open(path, O_CREAT | O_WRONLY | O_TRUNC, 0644);
    must(fd >= 0, path);
    close(fd);
}

void link_at(const char *target, const char *where) {
    char path[512];
    snprintf(path, sizeof path, "%s/%s", top, where);
    must(symlink(target, path) == 0, where);
}

void remove_fixture() {
    char cmd[600];
    snprintf(cmd, sizeof cmd, "rm -rf '%s'", top);
    if (system(cmd) != 0) {
        fprintf(stderr, "host_path_fuzz: could not remove %s\n", top);
    }
}

// top/outside/secret and top/root/{f, a/b/file}, with links all around.
void make_fixture() {
    must(mkdtemp(top) != nullptr, "mkdtemp");
    atexit(remove_fixture);
    char p[512], abs_target[512];
    const char *dirs[] = {"outside", "root", "root/a", "root/a/b"};
    for (const char *d : dirs) {
        snprintf(p, sizeof p, "%s/%s", top, d);
        must(mkdir(p, 0755) == 0, d);
    }
    const char *files[] = {"outside/secret", "root/f", "root/a/b/file"};
    for (const char *f : files) {
        snprintf(p, sizeof p, "%s/%s", top, f);
        make_file(p);
    }
    link_at("a", "root/in");
    link_at("../outside", "root/out");
    link_at("../../outside", "root/a/up");
    link_at(".", "root/a/self");
    link_at("..", "root/a/parent");
    link_at("loop", "root/loop");
    link_at("chain2", "root/chain1");
    link_at("a/b", "root/chain2");
    link_at("a/new", "root/dangling_in");
    link_at("../../../root/a", "root/a/b/around"); // out of the folder and back: refused
    snprintf(abs_target, sizeof abs_target, "%s/outside", top);
    link_at(abs_target, "root/out_abs");
    snprintf(abs_target, sizeof abs_target, "%s/outside/new", top);
    link_at(abs_target, "root/dangling_out");
    snprintf(abs_target, sizeof abs_target, "%s/root/a/b", top);
    link_at(abs_target, "root/in_abs");
    link_at("/", "root/slash");
    snprintf(p, sizeof p, "%s/root", top);
    must(host_folder_open(&folder, p), "open the folder");
}

// The lowest free descriptor: the same before and after a walk, or one leaked.
int lowest_free_fd() {
    int fd = dup(0);
    if (fd < 0) {
        fd = open("/dev/null", O_RDONLY);
    }
    close(fd);
    return fd;
}

bool inside(int fd) {
    char link[64], real[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, real, sizeof real - 1);
    if (n < 0) {
        return false;
    }
    real[n] = '\0';
    size_t rl = folder.root_real_len;
    return strncmp(real, folder.root_real, rl) == 0 && (real[rl] == '\0' || real[rl] == '/');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (folder.root_real_len == 0) {
        make_fixture();
    }
    if (size == 0) {
        return 0;
    }
    bool follow_last = data[0] & 1;
    const char *cwd = (data[0] & 2) ? "/a/b" : "/";
    char path[2048];
    size_t n = size - 1 < sizeof path - 1 ? size - 1 : sizeof path - 1;
    memcpy(path, data + 1, n);
    path[n] = '\0';

    int before = lowest_free_fd();
    host_walk_t w;
    int err = host_walk(&folder, cwd, path, follow_last, &w);
    if (err == 0) {
        if (w.dir_fd < 0 || !inside(w.dir_fd)) {
            fprintf(stderr, "host_path_fuzz: '%s' ended outside the folder\n", path);
            abort();
        }
        if (w.name[0] == '\0' || strchr(w.name, '/') != nullptr || strcmp(w.name, "..") == 0) {
            fprintf(stderr, "host_path_fuzz: '%s' gave the name '%s'\n", path, w.name);
            abort();
        }
        struct stat st;
        if (follow_last && fstatat(w.dir_fd, w.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            fprintf(stderr, "host_path_fuzz: '%s' ended on a link\n", path);
            abort();
        }
        host_walk_done(&folder, &w);
    } else if (w.dir_fd != -1) {
        fprintf(stderr, "host_path_fuzz: a failed walk handed out a descriptor\n");
        abort();
    }
    if (lowest_free_fd() != before) {
        fprintf(stderr, "host_path_fuzz: '%s' left a descriptor open\n", path);
        abort();
    }
    return 0;
}
