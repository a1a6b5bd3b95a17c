// The USB device stack stand-in: the configuration a start-up builds (descriptors, one full-speed
// configuration, the registered classes), the enable state, the bus-power messages, and the
// mass-storage class's worker thread, on which every disk request of the computer runs.
//
// Invariant: the record holds each usbd_ call in order with its result when it failed; a failure
// asked for with sim_usbd_fail is taken by exactly one later call of that operation.  Disk
// requests run one at a time on the stack thread, never on the caller's.
#include "sim/zephyr/usbd.h"

#include <errno.h>
#include <string.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "sim/zephyr/disk_access.h"

namespace {

struct ClassInfo {
    const char *name;
    const char *uart; // the CDC-ACM class's UART device, or null
};
// The only names usbd_register_class accepts; others get -ENODEV. A new class needs a row here
// before a start-up can register it, and a UART name if it is to hand the host a device.
const ClassInfo kClasses[] = {
    {"cdc_acm_0", "Tarnwick Console"},
    {"cdc_acm_1", "Tarnwick Data"},
    {"msc_0", nullptr},
};

std::mutex g_lock; // the state below
std::vector<std::string> g_calls;
// Keyed by the full text that call_locked builds, arguments included, so a failure for
// "usbd_register_class msc_0" leaves the registration of cdc_acm_0 alone.
std::map<std::string, int> g_failures;
// A set, so a second registration shows up as a failed insert and announce goes through the names
// in sorted order.
std::set<std::string> g_registered;
int g_descriptors = 0;
bool g_configured = false;
bool g_initialised = false;
bool g_enabled = false;
bool g_can_detect_vbus = false;
usbd_msg_cb_t g_msg_cb = nullptr;
struct usbd_context *g_ctx = nullptr;
const sim_usbd_host *g_host = nullptr;
const char *g_msc_disk = nullptr;

const ClassInfo *class_info(const char *name) {
    for (const auto &c : kClasses) {
        if (strcmp(c.name, name) == 0) return &c;
    }
    return nullptr;
}

// Records op; returns the failure waiting for it (0: none).  Called with g_lock held.
int call_locked(const std::string &op) {
    // After sim_usbd_fail("usbd_init", -5), the first usbd_init records "usbd_init -> -5" and
    // returns -5; the next finds no entry and records plain "usbd_init". Refusals that callers
    // decide afterwards, such as -EALREADY, leave the plain line.
    int err = 0;
    auto it = g_failures.find(op);
    if (it != g_failures.end()) {
        err = it->second;
        g_failures.erase(it);
    }
    g_calls.push_back(err ? op + " -> " + std::to_string(err) : op);
    return err;
}

// Tells the host about every registered class; called without g_lock.
void announce(bool live) {
    // Host and names are copied under the lock and used after it is released, because g_lock is
    // not recursive: a class_live handler that asks sim_usbd_enabled would otherwise deadlock.
    const sim_usbd_host *host;
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> g(g_lock);
        host = g_host;
        names.assign(g_registered.begin(), g_registered.end());
    }
    if (host == nullptr || host->class_live == nullptr) return;
    for (const auto &n : names) {
        // Never null: usbd_register_class puts only names found in kClasses into g_registered.
        const ClassInfo *c = class_info(n.c_str());
        host->class_live(c->name, c->uart ? device_get_binding(c->uart) : nullptr, live);
    }
}

// The mass-storage class's thread: runs one job at a time for the computer's side.  Never
// destroyed (a job may still be running while the process exits).
struct StackThread {
    std::mutex lock;
    std::condition_variable cv;
    std::function<void()> *job = nullptr;
    bool done = false;

    // The members have their initial values before this body runs, so the new thread can use them
    // at once.
    StackThread() {
        std::thread([this] { loop(); }).detach();
    }

    void loop() {
        std::unique_lock<std::mutex> lk(lock);
        for (;;) {
            // The !done part keeps the worker from running the same job again in the time between
            // finishing it and run clearing the pointer.
            cv.wait(lk, [this] { return job != nullptr && !done; });
            std::function<void()> *j = job;
            // Released while the job runs, which may take long; the caller stays blocked on done,
            // not on this lock.
            lk.unlock();
            (*j)();
            lk.lock();
            done = true;
            // Worker and caller wait on the same condition variable, so both sides notify all and
            // each rechecks its own condition.
            cv.notify_all();
        }
    }

    // Runs f on the stack thread and waits for it; callers queue behind each other.
    void run(std::function<void()> f) {
        // There is one job slot, so this mutex is held until the job has finished. A job must
        // therefore never call run itself: it would wait for its own end.
        static std::mutex callers;
        std::lock_guard<std::mutex> one(callers);
        std::unique_lock<std::mutex> lk(lock);
        // Pointing at the parameter is enough, since run does not return before the job is done.
        job = &f;
        done = false;
        cv.notify_all();
        cv.wait(lk, [this] { return done; });
        job = nullptr;
    }
};

StackThread &stack_thread() {
    // Made on first use, so no thread starts until a disk request or a bus-power message needs
    // one.
    static StackThread *t = new StackThread;
    return *t;
}

bool msc_live() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_enabled && g_registered.count("msc_0") && g_msc_disk != nullptr;
}

} // namespace

const char *usbd_msc_lun_register(const char *disk_name) {
    // USBD_DEFINE_MSC_LUN calls this during static initialisation. It touches only a mutex and a
    // plain pointer, both ready before any dynamic initialiser runs, and so leaves the call record
    // alone.
    std::lock_guard<std::mutex> g(g_lock);
    g_msc_disk = disk_name;
    return disk_name;
}

int usbd_add_descriptor(struct usbd_context *ctx, struct usbd_desc_node *dn) {
    // Indexed by usbd_desc_kind, so the order must match that enum.
    static const char *const kinds[] = {"lang", "manufacturer", "product", "serial"};
    std::lock_guard<std::mutex> g(g_lock);
    std::string op = std::string("usbd_add_descriptor ") + kinds[dn->kind];
    // As in the other calls, a requested failure comes before the state checks and leaves the
    // state unchanged.
    if (int err = call_locked(op)) return err;
    if (g_initialised) return -EALREADY;
    g_descriptors++;
    return 0;
}

int usbd_add_configuration(struct usbd_context *ctx, enum usbd_speed speed, struct usbd_config_node *cd) {
    std::lock_guard<std::mutex> g(g_lock);
    if (int err = call_locked(speed == USBD_SPEED_FS ? "usbd_add_configuration fs" : "usbd_add_configuration hs"))
        return err;
    if (speed != USBD_SPEED_FS) return -ENOTSUP; // a full-speed controller
    if (g_configured) return -EALREADY;
    g_configured = true;
    return 0;
}

int usbd_register_class(struct usbd_context *ctx, const char *name, enum usbd_speed speed, uint8_t cfg) {
    std::lock_guard<std::mutex> g(g_lock);
    if (int err = call_locked(std::string("usbd_register_class ") + name)) return err;
    if (class_info(name) == nullptr) return -ENODEV;
    // The single configuration has number 1 and must have been added first.
    if (!g_configured || cfg != 1 || speed != USBD_SPEED_FS) return -ENODEV;
    if (!g_registered.insert(name).second) return -EALREADY;
    return 0;
}

int usbd_device_set_code_triple(struct usbd_context *ctx, enum usbd_speed speed, uint8_t base_class, uint8_t subclass,
                                uint8_t protocol) {
    char op[64];
    // The digits are part of the failure key: codes 0xef, 2 and 1 give
    // "usbd_device_set_code_triple ef 02 01".
    snprintf(op, sizeof op, "usbd_device_set_code_triple %02x %02x %02x", base_class, subclass, protocol);
    std::lock_guard<std::mutex> g(g_lock);
    return call_locked(op);
}

int usbd_self_powered(struct usbd_context *ctx, bool status) {
    std::lock_guard<std::mutex> g(g_lock);
    return call_locked(status ? "usbd_self_powered true" : "usbd_self_powered false");
}

int usbd_msg_register_cb(struct usbd_context *ctx, usbd_msg_cb_t cb) {
    std::lock_guard<std::mutex> g(g_lock);
    if (int err = call_locked("usbd_msg_register_cb")) return err;
    g_msg_cb = cb;
    g_ctx = ctx;
    return 0;
}

int usbd_init(struct usbd_context *ctx) {
    std::lock_guard<std::mutex> g(g_lock);
    if (int err = call_locked("usbd_init")) return err;
    if (g_initialised) return -EALREADY;
    if (!g_configured) return -EINVAL;
    g_initialised = true;
    g_ctx = ctx;
    return 0;
}

int usbd_enable(struct usbd_context *ctx) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (int err = call_locked("usbd_enable")) return err;
        if (!g_initialised) return -EPERM;
        if (g_enabled) return -EALREADY;
        g_enabled = true;
    }
    // Called after the block has released g_lock, which announce takes itself; g_enabled is
    // already true when the host hears of it.
    announce(true);
    return 0;
}

int usbd_disable(struct usbd_context *ctx) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (int err = call_locked("usbd_disable")) return err;
        if (!g_enabled) return -EALREADY;
        // Initialisation and registrations stay, so usbd_enable can follow directly.
        g_enabled = false;
    }
    announce(false);
    return 0;
}

bool usbd_can_detect_vbus(struct usbd_context *ctx) {
    std::lock_guard<std::mutex> g(g_lock);
    call_locked("usbd_can_detect_vbus");
    return g_can_detect_vbus;
}

std::vector<std::string> sim_usbd_calls() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_calls;
}

void sim_usbd_record(const std::string &line) {
    std::lock_guard<std::mutex> g(g_lock);
    g_calls.push_back(line);
}

void sim_usbd_fail(const char *op, int err) {
    std::lock_guard<std::mutex> g(g_lock);
    // One failure waits per operation; a second request for the same one replaces the first.
    g_failures[op] = err;
}

int sim_usbd_take_failure(const std::string &op) {
    std::lock_guard<std::mutex> g(g_lock);
    // Unlike call_locked this adds no line to the record; the caller does that with
    // sim_usbd_record.
    auto it = g_failures.find(op);
    if (it == g_failures.end()) return 0;
    int err = it->second;
    g_failures.erase(it);
    return err;
}

// The host and the disk name survive a reset; the name is set by a static initialiser, which would
// not run again.
void sim_usbd_reset() {
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_calls.clear();
        g_failures.clear();
        g_registered.clear();
        g_descriptors = 0;
        g_configured = g_initialised = g_enabled = false;
        g_can_detect_vbus = false;
        g_msg_cb = nullptr;
    }
    sim_disk_access_reset();
}

void sim_usbd_set_vbus_detect(bool can_detect) {
    std::lock_guard<std::mutex> g(g_lock);
    g_can_detect_vbus = can_detect;
}

void sim_usbd_vbus(bool present) {
    usbd_msg_cb_t cb;
    struct usbd_context *ctx;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Copied so that the callback runs without g_lock and can itself call usbd_enable or
        // usbd_disable.
        cb = g_msg_cb;
        ctx = g_ctx;
    }
    if (cb == nullptr) return;
    struct usbd_msg msg = {present ? USBD_MSG_VBUS_READY : USBD_MSG_VBUS_REMOVED, 0};
    stack_thread().run([&] { cb(ctx, &msg); }); // the stack delivers messages on its thread
}

bool sim_usbd_enabled() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_enabled;
}

bool sim_usbd_class_registered(const char *name) {
    std::lock_guard<std::mutex> g(g_lock);
    return g_registered.count(name) != 0;
}

void sim_usbd_set_host(const sim_usbd_host *host) {
    std::lock_guard<std::mutex> g(g_lock);
    // Only the pointer is kept, so the record must outlive its use. Classes already live are not
    // announced to a new host.
    g_host = host;
}

int sim_usbd_msc_status() {
    if (!msc_live()) return -ENODEV;
    int r = 0;
    // run returns only after the job has ended, so capturing r by reference is sound and r holds
    // the disk's result.
    stack_thread().run([&] { r = disk_access_status(g_msc_disk); });
    return r;
}

int sim_usbd_msc_read(uint8_t *buf, uint32_t sector, uint32_t count) {
    if (!msc_live()) return -ENODEV;
    int r = 0;
    // The stack thread fills the caller's buffer while the caller is blocked, so buf need only
    // last for this call.
    stack_thread().run([&] { r = disk_access_read(g_msc_disk, buf, sector, count); });
    return r;
}

int sim_usbd_msc_write(const uint8_t *buf, uint32_t sector, uint32_t count) {
    if (!msc_live()) return -ENODEV;
    int r = 0;
    stack_thread().run([&] { r = disk_access_write(g_msc_disk, buf, sector, count); });
    return r;
}

int sim_usbd_msc_ioctl(uint8_t cmd, void *buf) {
    if (!msc_live()) return -ENODEV;
    int r = 0;
    stack_thread().run([&] { r = disk_access_ioctl(g_msc_disk, cmd, buf); });
    return r;
}
