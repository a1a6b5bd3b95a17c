// The SPI link's per-byte sampling of the D/C line.
#include "sim/devices/panel_links.h"

#include "sim/devices/gpio_model.h"

uint8_t PanelSpiLink::exchange(uint8_t mosi) {
    panel_->spi_byte(dc_pin_ < 0 ? -1 : sim_board_gpio().view(dc_pin_).level, mosi);
    return 0xff; // the panel never drives MISO
}
