// Device records and their lookup by devicetree node name.  The board's
// devices exist from the start: "gpio@842500" and "gpio@842800" (the GPIO
// ports), "spi@a000", "i2c@9000", "uart@8000", "i2s@28000", and the QSPI NOR
// flash "mx25r6435f@0".  A device is ready when its driver is bound and its
// ready flag is set; the driver models of the simulator bind themselves
// (sim_device_bind) and tests may flip the flag to exercise "not ready"
// paths.  The flash is not ready until a chip model is attached (flash.h).
#pragma once

#include <stdbool.h>

struct device {
    const char *name; // devicetree node name
    const void *api;  // the driver's operation table, or null (no driver)
    void *data;       // the driver's state (for the simulator: its model)
    bool ready;       // what device_is_ready answers while a driver is bound
};

bool device_is_ready(const struct device *dev);
// The GPIO ports by devicetree node label, as constant addresses (so pin
// tables in read-only memory can hold them): DEVICE_DT_GET(DT_NODELABEL(gpio0)).
extern struct device z_device_dt_gpio0, z_device_dt_gpio1;
#define DT_NODELABEL(label) label
#define DEVICE_DT_GET(node) Z_DEVICE_DT_GET_(node)
#define Z_DEVICE_DT_GET_(label) ((const struct device *)&z_device_dt_##label)
// The device with that node name, or null.
const struct device *device_get_binding(const char *name);

// Simulator side.  Binding a driver sets api and data and makes the device
// ready; a null api unbinds it.
void sim_device_bind(const struct device *dev, const void *api, void *data);
void sim_device_set_ready(const struct device *dev, bool ready);
// Adds a device (e.g. a USB class instance) to the lookup; the record must
// outlive the process.  False when its name is taken or the table is full.
bool sim_device_register(struct device *dev);
