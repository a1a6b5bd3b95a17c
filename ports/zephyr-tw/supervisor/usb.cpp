// The USB device and its TARNDISK disk driver.
//
// usb_init runs once per power cycle, after boot.py has chosen the serial
// channels; every failing step is logged and ends the start-up with the
// device left unconfigured (a failing console buffer only costs the console
// channel).  The disk driver runs on the USB stack's thread:
//
// - Writes hold the volume (the flash layer's recursive mutex, which the FAT
//   layer takes around every call of the main thread), so the main thread's
//   sector window can be brought up to date with the computer's data before
//   the main thread looks at it again, wherever in the written range it lies.
// - A write is refused unless the computer may write the volume, whatever
//   the client believes about the read-only flag.
// - Read, write and sync failures reach the computer as errors.
//
// Invariant: AUTORELOAD_SUSPEND_USB is set from the first sector a write
// brings until the next synchronise, and content_write is set exactly when a
// sector at or past the first FAT was written since the last synchronise.
#include "ports/zephyr-tw/supervisor/usb.h"

#include <cerrno>
#include <cstring>

#include <zephyr/drivers/disk.h>
#include <zephyr/kernel.h>
#include <zephyr/logging/log.h>
#include <zephyr/storage/disk_access.h>
#include <zephyr/sys/printk.h>
#include <zephyr/usb/usbd.h>

#include "extmod/vfs_fat.h"
#include "ports/zephyr-tw/common-hal/usb_cdc/__init__.h"
#include "ports/zephyr-tw/supervisor/internal_flash.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/flash.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/tick.h"

LOG_MODULE_REGISTER(twusb, LOG_LEVEL_INF);

// pid.codes' vendor id for open projects, and this board's product id under it.
constexpr uint16_t USB_VID = 0x1209;
constexpr uint16_t USB_PID = 0x7477;

USBD_DEVICE_DEFINE(main_usbd, nullptr, USB_VID, USB_PID);
USBD_DESC_LANG_DEFINE(main_lang);
USBD_DESC_MANUFACTURER_DEFINE(main_mfr, "Nordic Semiconductor");
USBD_DESC_PRODUCT_DEFINE(main_product, "nRF5340 DK");
// Bus-powered, 100 mA.
USBD_CONFIGURATION_DEFINE(main_fs_config, 0, 50, nullptr);
USBD_DEFINE_MSC_LUN(tarndisk, "TARNDISK", "Nordic", "TARNDISK", "1.00");

static const struct disk_operations tarndisk_ops = {
    _zephyr_disk_init, _zephyr_disk_status, _zephyr_disk_read, _zephyr_disk_write, _zephyr_disk_ioctl, nullptr,
};
static struct disk_info tarndisk_disk = {"TARNDISK", &tarndisk_ops, nullptr};

// Set by the first status request that grants the drive to the computer.
static bool locked = false;
// The USB thread writes it, the same thread reads it at the synchronise.
static bool content_write = false;

static void _msg_cb(struct usbd_context *const ctx, const struct usbd_msg *const msg) {
    if (!usbd_can_detect_vbus(ctx)) {
        return;
    }
    if (msg->type == USBD_MSG_VBUS_READY) {
        if (usbd_enable(ctx) != 0) {
            LOG_ERR("Failed to enable device support");
        }
    } else if (msg->type == USBD_MSG_VBUS_REMOVED) {
        if (usbd_disable(ctx) != 0) {
            LOG_ERR("Failed to disable device support");
        }
    }
}

void usb_init() {
    int err;
    printk("Initializing USB\n");
    printk("Adding language descriptor\n");
    if ((err = usbd_add_descriptor(&main_usbd, &main_lang)) != 0) {
        LOG_ERR("Failed to initialize language descriptor (%d)", err);
        return;
    }
    if ((err = usbd_add_descriptor(&main_usbd, &main_mfr)) != 0) {
        LOG_ERR("Failed to initialize manufacturer descriptor (%d)", err);
        return;
    }
    if ((err = usbd_add_descriptor(&main_usbd, &main_product)) != 0) {
        LOG_ERR("Failed to initialize product descriptor (%d)", err);
        return;
    }

    usb_cdc_start_channels();

    if ((err = disk_access_register(&tarndisk_disk)) != 0) {
        printk("Failed to register disk access %d\n", err);
        return;
    }

    printk("Adding Full-Speed configuration\n");
    if ((err = usbd_add_configuration(&main_usbd, USBD_SPEED_FS, &main_fs_config)) != 0) {
        LOG_ERR("Failed to add Full-Speed configuration");
        return;
    }

    if (usb_cdc_console_enabled()) {
        printk("Registering Full-Speed cdc_acm class\n");
        if (usbd_register_class(&main_usbd, "cdc_acm_0", USBD_SPEED_FS, 1) != 0) {
            printk("Failed to add register classes\n");
            return;
        }
    }
    if (usb_cdc_data_enabled()) {
        printk("Registering Full-Speed cdc_acm class\n");
        if (usbd_register_class(&main_usbd, "cdc_acm_1", USBD_SPEED_FS, 1) != 0) {
            printk("Failed to add register classes\n");
            return;
        }
    }
    if ((err = usbd_register_class(&main_usbd, "msc_0", USBD_SPEED_FS, 1)) != 0) {
        printk("Failed to add register MSC class %d\n", err);
        return;
    }

    usbd_device_set_code_triple(&main_usbd, USBD_SPEED_FS, 0xEF, 0x02, 0x01);
    printk("Setting self powered\n");
    usbd_self_powered(&main_usbd, false);
    printk("Registering callback\n");
    if ((err = usbd_msg_register_cb(&main_usbd, _msg_cb)) != 0) {
        LOG_ERR("Failed to register message callback");
        return;
    }

    printk("usbd_init\n");
    if ((err = usbd_init(&main_usbd)) != 0) {
        LOG_ERR("Failed to initialize device support");
        return;
    }
    printk("USB initialized\n");

    if (usbd_can_detect_vbus(&main_usbd)) {
        return; // _msg_cb enables the device when bus power arrives
    }
    if ((err = usbd_enable(&main_usbd)) != 0) {
        LOG_ERR("Failed to enable device support");
        return;
    }
    printk("usbd enabled\n");
}

void usb_set_defaults() { usb_cdc_set_defaults(); }
void usb_setup_with_vm() {}
bool usb_connected() { return false; }
void usb_disconnect() {}

bool usb_disk_content_written() { return content_write; }

// --- the disk driver ---------------------------------------------------------

constexpr uint32_t SECTOR_SIZE = 512;

static uint32_t sector_count(fs_user_mount_t *root) {
    LBA_t n = 0;
    disk_ioctl(root, GET_SECTOR_COUNT, &n);
    return n;
}

int _zephyr_disk_init(struct disk_info *) {
    printk("Initializing disk\n");
    return 0;
}

int _zephyr_disk_status(struct disk_info *) {
    fs_user_mount_t *root = filesystem_tarndisk();
    if (root == nullptr) {
        printk("Status: No media\n");
        return DISK_STATUS_NOMEDIA;
    }
    if (!filesystem_is_writable_by_usb(root)) {
        printk("Status: Read-only\n");
        return DISK_STATUS_WR_PROTECT;
    }
    if (!locked) {
        if (!blockdev_lock(root)) {
            printk("Status: Locked\n");
            return DISK_STATUS_WR_PROTECT;
        }
        locked = true;
    }
    return DISK_STATUS_OK;
}

int _zephyr_disk_read(struct disk_info *, uint8_t *buf, uint32_t start, uint32_t count) {
    fs_user_mount_t *root = filesystem_tarndisk();
    if (root == nullptr || (uint64_t)start + count > sector_count(root)) {
        return -EIO;
    }
    return disk_read(root, buf, start, count) == RES_OK ? 0 : -EIO;
}

// The main thread's FAT view after the computer wrote [start, start + count): the window holding
// one of those sectors takes the computer's bytes, and a written FAT sector makes the cached
// free-cluster count unknown.  Called with the volume held.
static void refresh_fat_view(FATFS *fs, const uint8_t *buf, uint32_t start, uint32_t count) {
    uint64_t end = (uint64_t)start + count;
    if (fs->winsect != 0 && fs->winsect != 0xFFFFFFFF && fs->winsect >= start && fs->winsect < end) {
        memcpy(fs->win, buf + (size_t)(fs->winsect - start) * SECTOR_SIZE, SECTOR_SIZE);
        fs->wflag = 0; // the computer's bytes are on the disk already
    }
    uint64_t fat_end = (uint64_t)fs->fatbase + (uint64_t)fs->fsize * fs->n_fats;
    if (fs->fs_type != 0 && start < fat_end && end > fs->fatbase) {
        fs->free_clst = 0xFFFFFFFF;
    }
}

int _zephyr_disk_write(struct disk_info *, const uint8_t *buf, uint32_t start, uint32_t count) {
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    fs_user_mount_t *root = filesystem_tarndisk();
    if (root == nullptr) {
        return -EIO;
    }
    if (!filesystem_is_writable_by_usb(root)) {
        return -EROFS; // the program owns the volume; a client that ignored the read-only flag is refused
    }
    if ((uint64_t)start + count > sector_count(root)) {
        return -EIO;
    }
    // The volume lock first: the interpreter (or the audio feeder) must not be
    // inside a FAT call while its view of these sectors changes.
    ff_lock();
    supervisor_flash_lock();
    DRESULT res = disk_write(root, buf, start, count);
    refresh_fat_view(&root->fatfs, buf, start, count);
    // Any sector of the range past the boot area changes files or directories.
    if (count > 0 && (uint64_t)start + count - 1 >= root->fatfs.fatbase) {
        content_write = true;
    }
    supervisor_flash_unlock();
    ff_unlock();
    return res == RES_OK ? 0 : -EIO;
}

int _zephyr_disk_ioctl(struct disk_info *, uint8_t cmd, void *buff) {
    fs_user_mount_t *root = filesystem_tarndisk();
    switch (cmd) {
        case DISK_IOCTL_GET_SECTOR_COUNT:
            if (root == nullptr) {
                return -EIO;
            }
            *(uint32_t *)buff = sector_count(root);
            return 0;
        case DISK_IOCTL_GET_SECTOR_SIZE: {
            if (root == nullptr) {
                return -EIO;
            }
            WORD size = 0;
            disk_ioctl(root, GET_SECTOR_SIZE, &size);
            *(uint32_t *)buff = size;
            return 0;
        }
        case DISK_IOCTL_CTRL_SYNC: {
            bool stored = true;
            if (root != nullptr) {
                disk_ioctl(root, CTRL_SYNC, nullptr);
                stored = !supervisor_flash_dirty();
            }
            autoreload_resume(AUTORELOAD_SUSPEND_USB);
            if (content_write) {
                autoreload_trigger();
                content_write = false;
                printk("usb: synchronised at %u ms\n", (unsigned)supervisor_ticks_ms32());
            }
            return stored ? 0 : -EIO; // a write-back that failed is not a completed synchronise
        }
        default: printk("Unsupported disk ioctl %02x\n", cmd); return -134;
    }
}
