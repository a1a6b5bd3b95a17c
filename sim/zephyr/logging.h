// Module-tagged logging in the board kernel's style: a file registers its
// module once (LOG_MODULE_REGISTER(twusb, LOG_LEVEL_INF)) and logs with
// LOG_ERR/LOG_WRN/LOG_INF/LOG_DBG("fmt", ...).  Each call becomes one line in
// the kernel log (printk.h), "[hh:mm:ss.mmm] <err> twusb: text", the newline
// added; messages above the module's level are dropped at the call.
#pragma once

#include "sim/zephyr/printk.h"

#define LOG_LEVEL_NONE 0
#define LOG_LEVEL_ERR 1
#define LOG_LEVEL_WRN 2
#define LOG_LEVEL_INF 3
#define LOG_LEVEL_DBG 4

#define LOG_MODULE_REGISTER(name, ...)                      \
    static constexpr const char *z_log_module_name = #name; \
    static constexpr int z_log_module_level = z_log_level_arg(__VA_ARGS__)
#define LOG_MODULE_DECLARE(name, ...) LOG_MODULE_REGISTER(name, __VA_ARGS__)

// A module registered without a level logs up to INF.
constexpr int z_log_level_arg() { return LOG_LEVEL_INF; }
constexpr int z_log_level_arg(int level) { return level; }

void z_log_emit(int level, const char *module, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

#define Z_LOG(level, fmt, ...)                                                                                     \
    do {                                                                                                           \
        if ((level) <= z_log_module_level) z_log_emit((level), z_log_module_name, fmt __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)

#define LOG_ERR(fmt, ...) Z_LOG(LOG_LEVEL_ERR, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_WRN(fmt, ...) Z_LOG(LOG_LEVEL_WRN, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_INF(fmt, ...) Z_LOG(LOG_LEVEL_INF, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOG_DBG(fmt, ...) Z_LOG(LOG_LEVEL_DBG, fmt __VA_OPT__(, ) __VA_ARGS__)
