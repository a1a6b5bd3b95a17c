// The data channel's pty: the board's "Tarnwick Data" UART behind a pty
// linked as `data`, with USB's flow control (a client's bytes wait for the
// driver, so none are lost).
#include "sim/host/data_channel.h"

#include "sim/host/pty_port.h"

namespace {

struct device data_dev = {"Tarnwick Data", nullptr, nullptr, true};
PtyPort data_port = {&data_dev, "data", "the data channel", "usb: data channel", 64, true, 0};

} // namespace

const struct device *sim_data_channel_device() {
    static bool registered = sim_device_register(&data_dev);
    (void)registered;
    return &data_dev;
}

bool sim_data_channel_open(const char *state_dir) {
    sim_data_channel_device();
    return sim_pty_port_open(&data_port, state_dir);
}
