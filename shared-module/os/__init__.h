// The portable logic of module os: absolute paths, the current directory,
// and the operations that route a path through the mount table.
//
// Invariant: every path handed to a filesystem is absolute text of at most
// OV_VFS_PATH_MAX bytes; cwd_path (interpreter state) is always absolute
// or NULL ("/").
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

// Fills buf with n bytes from the board's cryptographic random source;
// 0 on success.  The port supplies it.
int port_random_bytes(uint8_t *buf, size_t n);

// The absolute form of path (a heap string); OSError(ENAMETOOLONG) when it
// would exceed the path limit.
const char *common_hal_os_path_abspath(const char *path);

void common_hal_os_chdir(const char *path);
ov_obj_t common_hal_os_getcwd();
// The raw value of key in "/settings.toml" as a str, or default_val.
ov_obj_t common_hal_os_getenv(const char *key, ov_obj_t default_val);
ov_obj_t common_hal_os_listdir(const char *path);
void common_hal_os_mkdir(const char *path);
void common_hal_os_remove(const char *path);
void common_hal_os_rename(const char *old_path, const char *new_path);
void common_hal_os_rmdir(const char *path);
ov_obj_t common_hal_os_stat(const char *path);
ov_obj_t common_hal_os_statvfs(const char *path);
void common_hal_os_utime(const char *path, ov_obj_t times);
void common_hal_os_sync();
bool common_hal_os_urandom(uint8_t *buf, size_t n);
