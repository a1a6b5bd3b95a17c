// What every panel model shares: the wire side (bytes sampled with their
// data/command level on SPI, 9-bit words when the panel has no D/C line,
// the control-byte framing on I2C, chip select and the reset line), the
// frame and byte counters, and the visible image as 24-bit colour.
//
// A controller (the TFT, the OLED) sees only command bytes, data bytes,
// the end of a transaction and a hardware reset; it holds its own panel
// RAM and renders what the glass shows from it.
//
// Invariant: every entry point takes the panel's lock, so the SPI bus, the
// I2C bus, the pin listener and the control socket may call from any
// thread; a frame is counted once, when a run of memory writes that wrote
// at least one byte ends (a new command, chip select rising, an I2C stop).
#pragma once

#include <stdint.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Rows top to bottom, three bytes (red, green, blue) per pixel.
struct PanelImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

class DisplayPanel {
  public:
    struct Counters {
        uint64_t bytes;      // every byte that reached the panel, framing included
        uint64_t commands;   // command bytes (parameters sent as commands included)
        uint64_t data_bytes; // data bytes (parameters and pixels)
        uint64_t frames;     // memory-write runs that wrote something
        uint64_t resets;     // hardware and software resets
    };

    DisplayPanel(int width, int height);
    virtual ~DisplayPanel() = default;
    DisplayPanel(const DisplayPanel &) = delete;
    DisplayPanel &operator=(const DisplayPanel &) = delete;

    // SPI: one byte clocked in with the D/C line at dc (0 command, 1 data);
    // dc < 0 means the panel has no D/C line and reads 9-bit words (the D/C
    // bit first, then the byte, most significant bit first).
    void spi_byte(int dc, uint8_t byte);
    // Chip select rose: the transaction ends (a partial 9-bit word is
    // dropped); the controller's command state stays.
    void chip_select_high();
    // I2C: a (repeated) start addressed to the panel; a written byte (first a
    // control byte: bit 7 Co, bit 6 D/C#); a read (the status byte); a stop.
    void i2c_start();
    void i2c_write(uint8_t byte);
    uint8_t i2c_read();
    void i2c_stop();
    // The reset line: while asserted the controller ignores the wire; the
    // assertion puts it in its reset state.
    void set_reset(bool asserted);

    PanelImage image();
    // As image(), but false at once when the panel is busy (for a signal
    // handler, which must not wait for a lock its own thread may hold).
    bool try_image(PanelImage *out);
    Counters counters();
    int width() const { return width_; }
    int height() const { return height_; }
    // "tft:240x135", "ssd1306:128x64".
    virtual std::string describe() const = 0;
    // The controller's state as named numbers, for the control socket.
    using State = std::vector<std::pair<std::string, long>>;
    State state();

    // Called after every counted frame (with the panel's lock held: it must
    // only note the fact).  One listener for all panels.
    static void set_frame_listener(void (*fn)());

  protected:
    // Called with the lock held.
    virtual void command(uint8_t byte) = 0;
    virtual void data(uint8_t byte) = 0;
    virtual void reset_state() = 0;
    virtual void render(PanelImage *out) = 0;
    virtual uint8_t status() { return 0; }
    virtual void state_locked(State *out) = 0;
    // A controller calls this for each byte stored into its RAM, and
    // end_run() when a command ends the memory write.
    void ram_written() { run_has_data_ = true; }
    void end_run();
    void count_reset() { counters_.resets++; }

  private:
    void deliver(bool is_data, uint8_t byte);

    std::mutex mu_;
    const int width_, height_;
    bool in_reset_ = false;
    bool run_has_data_ = false;
    // 9-bit framing: bits not yet made into a word.
    uint32_t bits_ = 0;
    int nbits_ = 0;
    // I2C framing.
    bool expect_control_ = true;
    bool continuation_ = false; // Co: one byte, then another control byte
    bool i2c_data_ = false;     // D/C# of the bytes that follow
    Counters counters_ = {};
};

// Bit replication of an n-bit channel value to 8 bits.
constexpr uint8_t panel_expand5(unsigned v) { return (uint8_t)((v << 3) | (v >> 2)); }
constexpr uint8_t panel_expand6(unsigned v) { return (uint8_t)((v << 2) | (v >> 4)); }
constexpr uint8_t panel_expand4(unsigned v) { return (uint8_t)((v << 4) | v); }
