// Address windows and the band-by-band refresh over a display bus (see
// display_bus.h).
#include "shared-module/displayio/display_bus.h"

#include <cstring>

#include "shared-module/displayio/band.h"

// Drives a display controller through a table of bus operations, so the same code serves different
// bus kinds. A refresh claims the core, takes its list of changed areas, clips each one and cuts
// it into bands that fit a fixed buffer. Each band is rendered by the core, then its column and
// row window is set, then its pixels are sent. Window, cursor and pixel writes each open and close
// their own transaction, so the bus is released between these steps and a refusal can come at any
// of them.
void displayio_display_bus_construct(displayio_display_bus_t *self, ov_obj_t bus,
                                     const displayio_display_bus_ops_t *ops, uint16_t ram_width, uint16_t ram_height,
                                     int16_t colstart, int16_t rowstart, uint16_t set_column_command,
                                     uint16_t set_row_command, uint16_t set_current_column_command,
                                     uint16_t set_current_row_command, bool data_as_commands,
                                     bool always_toggle_chip_select, bool sh1107_addressing,
                                     bool address_little_endian) {
    self->bus = bus;
    // Only the pointer is kept, so the operations table must outlive this struct.
    self->ops = ops;
    self->ram_width = ram_width;
    self->ram_height = ram_height;
    self->colstart = colstart;
    self->rowstart = rowstart;
    self->column_command = set_column_command;
    self->row_command = set_row_command;
    self->set_current_column_command = set_current_column_command;
    self->set_current_row_command = set_current_row_command;
    self->data_as_commands = data_as_commands;
    self->always_toggle_chip_select = always_toggle_chip_select;
    self->SH1107_addressing = sh1107_addressing;
    self->address_little_endian = address_little_endian;
}

bool displayio_display_bus_is_free(displayio_display_bus_t *self) { return self->ops->bus_free(self->bus); }
// Each true result must be paired with displayio_display_bus_end_transaction; after false there is
// nothing to end.
bool displayio_display_bus_begin_transaction(displayio_display_bus_t *self) {
    return self->ops->begin_transaction(self->bus);
}
void displayio_display_bus_end_transaction(displayio_display_bus_t *self) { self->ops->end_transaction(self->bus); }
void displayio_display_bus_flush(displayio_display_bus_t *self) {
    if (self->ops->flush != nullptr) {
        self->ops->flush(self->bus);
    }
}

// data[0] is the command; the coordinates follow.  Returns the payload length.
static uint32_t put_coordinates(displayio_display_bus_t *self, uint8_t *data, uint16_t lo, uint16_t hi,
                                bool sixteen_bit) {
    // Byte order matters only for 16-bit coordinates: 0x0123 goes out as 23 01 when little-endian
    // and 01 23 otherwise. The start always comes before the end, which lets send_cursor reuse the
    // first half of the payload.
    if (!sixteen_bit) {
        data[1] = (uint8_t)lo;
        data[2] = (uint8_t)hi;
        return 2;
    }
    if (self->address_little_endian) {
        data[1] = (uint8_t)lo;
        data[2] = (uint8_t)(lo >> 8);
        data[3] = (uint8_t)hi;
        data[4] = (uint8_t)(hi >> 8);
    } else {
        data[1] = (uint8_t)(lo >> 8);
        data[2] = (uint8_t)lo;
        data[3] = (uint8_t)(hi >> 8);
        data[4] = (uint8_t)hi;
    }
    return 4;
}

static void send_window(displayio_display_bus_t *self, display_chip_select_behavior_t cs, uint8_t *data,
                        uint32_t payload) {
    // Here the controller takes coordinates as command bytes, so the command and its payload go in
    // one send. Otherwise the command byte goes alone and the coordinates follow as data.
    if (self->data_as_commands) {
        self->ops->send(self->bus, DISPLAY_COMMAND, cs, data, payload + 1);
    } else {
        self->ops->send(self->bus, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, data, 1);
        self->ops->send(self->bus, DISPLAY_DATA, cs, data + 1, payload);
    }
}

// An unset cursor command counts as success and leaves the bus alone. Otherwise this opens its own
// transaction, so the caller must have ended its previous one.
static bool send_cursor(displayio_display_bus_t *self, uint16_t command, const uint8_t *start, uint32_t length) {
    if (command == DISPLAYIO_NO_COMMAND) {
        return true;
    }
    if (!displayio_display_bus_begin_transaction(self)) {
        return false;
    }
    uint8_t c = (uint8_t)command;
    self->ops->send(self->bus, DISPLAY_COMMAND, CHIP_SELECT_UNTOUCHED, &c, 1);
    self->ops->send(self->bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, start, length);
    displayio_display_bus_end_transaction(self);
    return true;
}

bool displayio_display_bus_set_region_to_update(displayio_display_bus_t *self, displayio_display_core_t *core,
                                                const displayio_area_t *area) {
    // The area's x2 and y2 are exclusive, and 1 is taken off when they are sent. With colstart 2,
    // columns 0 to 128 become 2 to 130 and go out as 2 and 129.
    uint16_t x1 = (uint16_t)(area->x1 + self->colstart), x2 = (uint16_t)(area->x2 + self->colstart);
    uint16_t y1 = (uint16_t)(area->y1 + self->rowstart), y2 = (uint16_t)(area->y2 + self->rowstart);
    const _displayio_colorspace_t *cs = &core->colorspace;
    if (cs->depth < 8) {
        // Below 8 bits the controller addresses whole cells, so the packed axis is divided down:
        // at depth 1 with one byte per cell, rows 8 to 16 become cell 1 alone. The division
        // truncates, so the area has to be cell-aligned, as displayio_display_core_clip_area
        // leaves it. A bytes_per_cell of 0 counts as 1.
        uint16_t unit = (uint16_t)((8 / cs->depth) * (cs->bytes_per_cell > 0 ? cs->bytes_per_cell : 1));
        if (cs->pixels_in_byte_share_row) {
            x1 /= unit;
            x2 /= unit;
        } else {
            y1 /= unit;
            y2 /= unit;
        }
    }
    display_chip_select_behavior_t chip_select = self->always_toggle_chip_select || self->data_as_commands
                                                     ? CHIP_SELECT_TOGGLE_EVERY_BYTE
                                                     : CHIP_SELECT_UNTOUCHED;
    uint8_t data[5];
    if (!displayio_display_bus_begin_transaction(self)) {
        return false;
    }
    data[0] = (uint8_t)self->column_command;
    uint32_t payload = put_coordinates(self, data, x1, (uint16_t)(x2 - 1), self->ram_width > 255);
    // This addressing replaces the start and end pair with the start column split into nibbles:
    // column 0x25 is sent as 0x12 and 0x05.
    if (self->SH1107_addressing) {
        data[1] = (uint8_t)(0x10 | ((x1 >> 4) & 0x0F));
        data[2] = (uint8_t)(x1 & 0x0F);
        payload = 2;
    }
    send_window(self, chip_select, data, payload);
    displayio_display_bus_end_transaction(self);
    // Half the payload is just the start coordinate, one byte or two.
    if (!send_cursor(self, self->set_current_column_command, data + 1, payload / 2)) {
        return false;
    }

    // The bus was free for a moment here, so a refusal now returns false with the column window
    // already changed.
    if (!displayio_display_bus_begin_transaction(self)) {
        return false;
    }
    data[0] = (uint8_t)self->row_command;
    payload = put_coordinates(self, data, y1, (uint16_t)(y2 - 1), self->ram_height > 255);
    if (self->SH1107_addressing) {
        // Rows have become page numbers by now when pixels are packed down a column; page 3 is
        // sent as 0xB3, with no end value.
        data[1] = (uint8_t)(0xB0 | y1);
        payload = 1;
    }
    send_window(self, chip_select, data, payload);
    displayio_display_bus_end_transaction(self);
    // A one-byte payload is passed whole, since halving it would give length 0.
    return send_cursor(self, self->set_current_row_command, data + 1, payload > 1 ? payload / 2 : payload);
}

// Sends one band: render, window, memory write.  False when the bus refused.
static bool send_band(displayio_display_bus_t *self, displayio_display_core_t *core, const displayio_area_t *band,
                      uint8_t write_ram_command, uint32_t *buffer, uint32_t *mask, const displayio_band_plan_t *plan) {
    uint32_t size = displayio_area_size(band);
    uint8_t depth = core->colorspace.depth;
    // Depth 1 packs 8 pixels to a byte, so 1024 pixels take 128 bytes; depth 16 takes 2 bytes for
    // each pixel.
    uint32_t bytes = depth < 8 ? size / (8u / depth) : (depth / 8u) * size;
    // Both buffers are reused from band to band, so they are cleared first; otherwise pixels that
    // nothing draws would show the previous band.
    memset(buffer, 0, plan->buffer_words * 4);
    memset(mask, 0, plan->mask_words * 4);
    // The result is not needed: without a root group nothing is drawn and the zeroed buffer is
    // sent, which blanks the band.
    displayio_display_core_fill_area(core, band, mask, buffer);
    // The window has to be in place before the pixels, because it decides where the controller
    // stores them.
    if (!displayio_display_bus_set_region_to_update(self, core, band)) {
        return false;
    }
    if (!displayio_display_bus_begin_transaction(self)) {
        return false;
    }
    if (!self->data_as_commands) {
        self->ops->send(self->bus, DISPLAY_COMMAND, CHIP_SELECT_TOGGLE_EVERY_BYTE, &write_ram_command, 1);
    }
    self->ops->send(self->bus, DISPLAY_DATA, CHIP_SELECT_UNTOUCHED, (const uint8_t *)buffer, bytes);
    displayio_display_bus_end_transaction(self);
    return true;
}

bool displayio_display_bus_refresh(displayio_display_bus_t *self, displayio_display_core_t *core,
                                   uint8_t write_ram_command, uint64_t now_ms, void (*background)()) {
    // The bus is tested first, so a busy bus returns before the core is marked as refreshing.
    if (!displayio_display_bus_is_free(self) || !displayio_display_core_start_refresh(core, now_ms)) {
        return false;
    }
    uint32_t buffer[DISPLAYIO_BAND_BUFFER_WORDS];
    uint32_t mask[DISPLAYIO_BAND_BUFFER_WORDS * 32 / 32 + 1];
    for (const displayio_area_t *a = displayio_display_core_get_refresh_areas(core); a != nullptr; a = a->next) {
        displayio_area_t clipped;
        // Areas wholly off the panel are skipped. The clipped copy is a local, so the core's own
        // list stays as it was.
        if (!displayio_display_core_clip_area(core, a, &clipped)) {
            continue;
        }
        displayio_band_plan_t plan;
        displayio_band_plan(&core->colorspace, &clipped, self->SH1107_addressing, &plan);
        bool refused = false;
        for (uint32_t s = 0; s < plan.strips && !refused; s++) {
            for (uint32_t k = 0; k < plan.bands && !refused; k++) {
                displayio_area_t band;
                band.x1 = (int16_t)(clipped.x1 + s * plan.columns);
                band.x2 = (int16_t)(band.x1 + plan.columns);
                // The last strip or band is cut to what remains: 240 rows in bands of 100 would
                // end with one of 40.
                if (band.x2 > clipped.x2) {
                    band.x2 = clipped.x2;
                }
                band.y1 = (int16_t)(clipped.y1 + k * plan.rows);
                band.y2 = (int16_t)(band.y1 + plan.rows);
                if (band.y2 > clipped.y2) {
                    band.y2 = clipped.y2;
                }
                band.next = nullptr;
                refused = !send_band(self, core, &band, write_ram_command, buffer, mask, &plan);
                // No transaction of this refresh is open here, so background work may use the bus.
                // If it calls back into a refresh of the same core, refresh_in_progress turns that
                // call away.
                if (background != nullptr) {
                    background();
                }
            }
        }
        displayio_display_bus_flush(self);
    }
    // Releases the core for the next refresh. It gets the same now_ms as the start, so
    // last_refresh does not include the time spent sending.
    displayio_display_core_finish_refresh(core, now_ms);
    return true;
}
