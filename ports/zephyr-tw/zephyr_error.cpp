// The operating system's errors as OSError: one log line naming the error,
// then OSError with the positive errno number.  The supervisor's own calls
// log and return false instead; only code running under an interpreter
// calls this.
#include "ports/zephyr-tw/zephyr_error.h"

#include "py/runtime.h"
#include <zephyr/errno.h>
#include <zephyr/sys/printk.h>

static const char *zephyr_error_name(int err) {
    switch (err) {
        case -Z_ENOTSUP: return "ENOTSUP";
        case -Z_ENOTCONN: return "ENOTCONN";
        case -Z_EISCONN: return "EISCONN";
        case -Z_ENETRESET: return "ENETRESET";
        case -Z_EADDRNOTAVAIL: return "EADDRNOTAVAIL";
        case -Z_EPROTONOSUPPORT: return "EPROTONOSUPPORT";
        case -Z_EMSGSIZE: return "EMSGSIZE";
        case -Z_EDESTADDRREQ: return "EDESTADDRREQ";
        case -Z_EALREADY: return "EALREADY";
        case -Z_EADDRINUSE: return "EADDRINUSE";
        case -Z_ENOSYS: return "ENOSYS";
        case -Z_EINVAL: return "EINVAL";
        case -Z_EIO: return "EIO";
        default: return nullptr;
    }
}

void raise_zephyr_error(int err) {
    if (err == 0) {
        return;
    }
    const char *name = zephyr_error_name(err);
    if (name != nullptr) {
        printk("%s\n", name);
    } else {
        printk("Zephyr error %d\n", err);
    }
    ov_raise_OSError(err < 0 ? -err : err);
}
