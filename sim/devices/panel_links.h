// The panels' side of the buses: an SPI target that samples the panel's
// D/C line at every byte (or has none, and the panel reads 9-bit words),
// and an I2C target that acknowledges every byte and passes it, control
// bytes included, to the panel.  Each shares its panel with the panel
// registry, which the control socket and the PNG writer read.
//
// Invariant: a link only forwards; the panel's lock orders everything.
#pragma once

#include <memory>
#include <string>

#include "sim/devices/display_panel.h"
#include "sim/devices/i2c_bus.h"
#include "sim/devices/spi_bus.h"

class PanelSpiLink : public SpiTarget {
  public:
    // dc_pin < 0: no D/C line (9-bit framing).
    PanelSpiLink(std::shared_ptr<DisplayPanel> panel, int dc_pin) : panel_(std::move(panel)), dc_pin_(dc_pin) {}
    uint8_t exchange(uint8_t mosi) override;
    void deselect() override { panel_->chip_select_high(); }
    std::string describe() override { return panel_->describe(); }

  private:
    std::shared_ptr<DisplayPanel> panel_;
    int dc_pin_;
};

class PanelI2cLink : public I2cTarget {
  public:
    explicit PanelI2cLink(std::shared_ptr<DisplayPanel> panel) : panel_(std::move(panel)) {}
    bool start(bool) override {
        panel_->i2c_start();
        return true;
    }
    bool write(uint8_t byte) override {
        panel_->i2c_write(byte);
        return true;
    }
    uint8_t read(bool) override { return panel_->i2c_read(); }
    void stop() override { panel_->i2c_stop(); }
    std::string describe() override { return panel_->describe(); }

  private:
    std::shared_ptr<DisplayPanel> panel_;
};
