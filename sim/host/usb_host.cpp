// What the computer does when the board's USB classes come and go.  The
// drive's socket stays once made: while the device is not enabled its
// clients find no drive to mount.
#include "sim/host/usb_host.h"

#include <cstring>
#include <string>

#include "sim/host/data_channel.h"
#include "sim/host/nbd_server.h"
#include "sim/zephyr/usbd.h"

namespace {

std::string &state_dir() {
    static std::string *d = new std::string;
    return *d;
}

void class_live(const char *name, const struct device *, bool live) {
    if (!live) return;
    if (strcmp(name, "msc_0") == 0) {
        sim_nbd_server_start(state_dir().c_str());
    } else if (strcmp(name, "cdc_acm_1") == 0) {
        sim_data_channel_open(state_dir().c_str());
    }
}

const sim_usbd_host host = {class_live};

} // namespace

void sim_usb_host_init(const char *dir) {
    state_dir() = dir;
    sim_data_channel_device();
    sim_usbd_set_host(&host);
}
