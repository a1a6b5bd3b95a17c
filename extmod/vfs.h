// The virtual filesystem: a table of mounted filesystem objects, each under
// an absolute path, and the calls that route a path to the filesystem that
// covers it (os, storage, the built-in open, the importer and the lexer's
// file reader all go through here).
//
// Invariant: the mount table is a singly linked list headed by
// ov_state_ctx.roots.vfs.mount_table, newest first, so the root "/" mount made at
// start-up is the last entry.  Records made from Python live on the
// interpreter heap (reachable from the collector's roots through the head) and go
// with the run; the root's record is static.  A lookup answers with a
// mount, with OV_VFS_ROOT (null: the path is "/" itself) or with
// OV_VFS_NONE (no filesystem covers the path).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

struct ov_map_t;

// One mount: the filesystem object obj is reached through the path str.
struct ov_vfs_mount_t {
    const char *str;      // mount path, absolute ("/" or "/sd"), NUL-terminated
    size_t len;           // strlen(str); 0 marks a record that is not set up
    ov_obj_t obj;         // the filesystem object (a VfsFat)
    ov_vfs_mount_t *next; // older mount, NULL for the last
};

#define OV_VFS_ROOT ((ov_vfs_mount_t *)0)
#define OV_VFS_NONE ((ov_vfs_mount_t *)1)

// Longest path the VFS hands on, in bytes, not counting the NUL.  Longer
// paths are refused (ENAMETOOLONG), never cut: a cut path can name another file.
constexpr size_t OV_VFS_PATH_MAX = 255;

// Answers import questions (values match the importer's enum).
enum : int {
    OV_VFS_IMPORT_STAT_NO_EXIST = 0,
    OV_VFS_IMPORT_STAT_DIR = 1,
    OV_VFS_IMPORT_STAT_FILE = 2,
};

// The mount of path, OV_VFS_ROOT or OV_VFS_NONE; *path_out = the rest of
// the path within that mount (see vfs.cpp for the exact rules).
ov_vfs_mount_t *ov_vfs_lookup_path(const char *path, const char **path_out);

// Calls method meth_name of the mount's filesystem object.  OV_VFS_NONE
// raises OSError(ENODEV), OV_VFS_ROOT raises OSError(EPERM).
ov_obj_t ov_vfs_proxy_call(ov_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const ov_obj_t *args);

// Unmounts by mount path (str) or by filesystem object: OSError(EINVAL)
// when nothing is mounted so.  Returns None.
ov_obj_t ov_vfs_umount(ov_obj_t mnt_in);

// The record of the mount whose path is exactly path (absolute), or NULL.
ov_vfs_mount_t *ov_vfs_find_mount(const char *path, size_t len);

// Puts a record at the head of the table.
void ov_vfs_mount_push(ov_vfs_mount_t *vfs);

// 0 absent, 1 directory, 2 file; never raises.
int ov_vfs_import_stat(const char *path);

// The built-in open(file, mode="r", buffering=-1, encoding=None).
ov_obj_t ov_vfs_open(size_t n_args, const ov_obj_t *args, ov_map_t *kw_args);

// What an open() mode string asks for.  Every filesystem object parses the
// mode with ov_vfs_parse_open_mode, so a bad mode fails alike everywhere.
struct ov_vfs_open_mode_t {
    bool read;      // "r" or "+"
    bool write;     // "w", "x", "a" or "+"
    bool create;    // "w", "x", "a": a missing file is made
    bool truncate;  // "w": an existing file is emptied
    bool exclusive; // "x": an existing file is an error
    bool append;    // "a": start at the end
    bool binary;    // "b" (else text)
};

// ValueError "invalid mode" unless exactly one of "r", "w", "x", "a" appears,
// "+", "b" and "t" at most once each ("b" and "t" not together), and nothing else.
ov_vfs_open_mode_t ov_vfs_parse_open_mode(ov_obj_t mode);

// The text of a str or bytes path; OSError(EINVAL) for a path holding a NUL
// byte, OSError(ENAMETOOLONG) for one longer than OV_VFS_PATH_MAX, TypeError
// for any other object.
const char *ov_vfs_path_text(ov_obj_t path, size_t *len);
