// A stand-in for the board kernel's USB device stack (the usbd_ calls, the
// CDC-ACM and mass-storage class instances of the devicetree, bus-power
// messages), with the simulator's side of it: the computer reaching the
// mass-storage class, the host told which classes are live, and a record
// of every call with failure on demand, so each failure branch of a
// start-up can be reached from a test.
//
// The classes of this board: "cdc_acm_0" over the UART "Tarnwick Console",
// "cdc_acm_1" over "Tarnwick Data", and "msc_0", whose one unit is the disk
// "TARNDISK" of the disk-access layer.  The mass-storage class runs every
// disk request on the USB stack's own thread, as the real class does; the
// computer's side (sim_usbd_msc_*) waits for the result.
//
// Invariant: a class reaches the computer only while the device is enabled
// and the class is registered in the configuration.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "sim/zephyr/device.h"

enum usbd_speed { USBD_SPEED_FS = 1, USBD_SPEED_HS = 2 };

enum usbd_desc_kind { USBD_DESC_LANG, USBD_DESC_MANUFACTURER, USBD_DESC_PRODUCT, USBD_DESC_SERIAL };

struct usbd_desc_node {
    enum usbd_desc_kind kind;
    const char *str; // the string (null for the language descriptor)
};

struct usbd_config_node {
    uint8_t attributes;
    uint8_t power; // in 2 mA units
};

enum usbd_msg_type { USBD_MSG_VBUS_READY, USBD_MSG_VBUS_REMOVED, USBD_MSG_RESUME, USBD_MSG_SUSPEND };

struct usbd_msg {
    enum usbd_msg_type type;
    int status;
};

struct usbd_context;
typedef void (*usbd_msg_cb_t)(struct usbd_context *const ctx, const struct usbd_msg *const msg);

// The device context.  Fields are the stack's own.
struct usbd_context {
    const char *name;
    uint16_t vid, pid;
};

#define USBD_DEVICE_DEFINE(device_name, udc_dev, vid, pid) \
    static struct usbd_context device_name = {#device_name, (vid), (pid)}
#define USBD_DESC_LANG_DEFINE(name) static struct usbd_desc_node name = {USBD_DESC_LANG, nullptr}
#define USBD_DESC_MANUFACTURER_DEFINE(name, string) \
    static struct usbd_desc_node name = {USBD_DESC_MANUFACTURER, (string)}
#define USBD_DESC_PRODUCT_DEFINE(name, string) static struct usbd_desc_node name = {USBD_DESC_PRODUCT, (string)}
#define USBD_CONFIGURATION_DEFINE(name, attrib, power, desc_nd) \
    static struct usbd_config_node name = {(attrib), (power)}
// The mass-storage unit over a disk of the disk-access layer (one per board here).
// (The stand-in's registration, in the place of the kernel's linker section.)
#define USBD_DEFINE_MSC_LUN(id, disk_name, vendor, product, revision) \
    static const char *const usbd_msc_lun_##id = usbd_msc_lun_register(disk_name)

// Names the disk of the mass-storage unit; returns the name.
const char *usbd_msc_lun_register(const char *disk_name);

int usbd_add_descriptor(struct usbd_context *ctx, struct usbd_desc_node *dn);
int usbd_add_configuration(struct usbd_context *ctx, enum usbd_speed speed, struct usbd_config_node *cd);
int usbd_register_class(struct usbd_context *ctx, const char *name, enum usbd_speed speed, uint8_t cfg);
int usbd_device_set_code_triple(struct usbd_context *ctx, enum usbd_speed speed, uint8_t base_class, uint8_t subclass,
                                uint8_t protocol);
int usbd_self_powered(struct usbd_context *ctx, bool status);
int usbd_msg_register_cb(struct usbd_context *ctx, usbd_msg_cb_t cb);
int usbd_init(struct usbd_context *ctx);
int usbd_enable(struct usbd_context *ctx);
int usbd_disable(struct usbd_context *ctx);
bool usbd_can_detect_vbus(struct usbd_context *ctx);

// --- the simulator's side ----------------------------------------------------

// Every usbd_ and disk_access_register call so far, one line each, e.g.
// "usbd_register_class cdc_acm_0" or "usbd_enable -> -5".
std::vector<std::string> sim_usbd_calls();
// Adds a line to the record (for the disk-access layer).
void sim_usbd_record(const std::string &line);
// The next call of the operation named op (e.g. "usbd_init",
// "usbd_register_class msc_0", "disk_access_register") fails with err.
void sim_usbd_fail(const char *op, int err);
// Whether the named operation has a failure waiting; takes it when it has.
int sim_usbd_take_failure(const std::string &op);
// Back to power-up: nothing registered, no record, no failures waiting.
void sim_usbd_reset();
// Whether the controller reports bus power (default: it cannot detect it).
void sim_usbd_set_vbus_detect(bool can_detect);
// Bus power arriving or leaving: the registered callback gets the message.
void sim_usbd_vbus(bool present);
bool sim_usbd_enabled();
// Whether the class is registered in the configuration.
bool sim_usbd_class_registered(const char *name);

// The host is told when a class becomes live (the device was enabled with
// it registered) or goes away; the UART of a CDC-ACM class comes along.
struct sim_usbd_host {
    void (*class_live)(const char *class_name, const struct device *uart, bool live);
};
void sim_usbd_set_host(const sim_usbd_host *host);

// The computer's requests to the mass-storage unit.  Each runs on the USB
// stack's thread and returns the disk-access result, or -ENODEV (-19) while
// the class is not live.
int sim_usbd_msc_status();
int sim_usbd_msc_read(uint8_t *buf, uint32_t sector, uint32_t count);
int sim_usbd_msc_write(const uint8_t *buf, uint32_t sector, uint32_t count);
int sim_usbd_msc_ioctl(uint8_t cmd, void *buf);
