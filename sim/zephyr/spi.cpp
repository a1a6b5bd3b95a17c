// The SPI controller stand-in: flattens the buffer sets into one exchange
// on the bus model.  The transfer is as long as the longer of the two sets.
#include "sim/zephyr/spi.h"

#include <string.h>

#include <vector>

#include "sim/devices/spi_bus.h"
#include "sim/zephyr/errno.h"

namespace {

bool is_board_spi(const struct device *dev) {
    return dev != nullptr && strcmp(dev->name, "spi@a000") == 0 && device_is_ready(dev);
}

// The total length, or -1 for a buffer with a length but no memory where
// memory is needed.
long set_length(const struct spi_buf_set *set, bool need_memory) {
    if (set == nullptr) return 0;
    if (set->count > 0 && set->buffers == nullptr) return -1;
    long n = 0;
    for (size_t i = 0; i < set->count; ++i) {
        if (need_memory && set->buffers[i].buf == nullptr && set->buffers[i].len > 0) return -1;
        n += (long)set->buffers[i].len;
    }
    return n;
}

} // namespace

int spi_transceive(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                   const struct spi_buf_set *rx_bufs) {
    if (!is_board_spi(dev)) return -Z_ENODEV;
    if (config == nullptr) return -Z_EINVAL;
    if ((config->operation & SPI_OP_MODE_SLAVE) != 0) return -Z_ENOTSUP;
    uint32_t word = SPI_WORD_SIZE_GET(config->operation);
    if (word != 8 && word != 9) return -Z_ENOTSUP;
    // A transmit buffer without memory sends the fill byte for its length.
    long tx_len = set_length(tx_bufs, false), rx_len = set_length(rx_bufs, false);
    if (tx_len < 0 || rx_len < 0) return -Z_EINVAL;
    size_t len = (size_t)(tx_len > rx_len ? tx_len : rx_len);
    std::vector<uint8_t> out(len, 0), in(len, 0xff);
    size_t at = 0;
    if (tx_bufs != nullptr)
        for (size_t i = 0; i < tx_bufs->count; at += tx_bufs->buffers[i].len, ++i)
            if (tx_bufs->buffers[i].buf != nullptr) memcpy(&out[at], tx_bufs->buffers[i].buf, tx_bufs->buffers[i].len);
    sim_board_spi().transfer(config->frequency, config->operation, out.data(), in.data(), len);
    at = 0;
    if (rx_bufs != nullptr)
        for (size_t i = 0; i < rx_bufs->count; at += rx_bufs->buffers[i].len, ++i)
            if (rx_bufs->buffers[i].buf != nullptr) memcpy(rx_bufs->buffers[i].buf, &in[at], rx_bufs->buffers[i].len);
    return 0;
}

int spi_transceive_signal(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                          const struct spi_buf_set *rx_bufs, struct k_poll_signal *sig) {
    int rc = spi_transceive(dev, config, tx_bufs, rx_bufs);
    if (rc == -Z_ENODEV || rc == -Z_ENOTSUP || rc == -Z_EINVAL) return rc;
    if (sig != nullptr) k_poll_signal_raise(sig, rc);
    return 0;
}

int spi_write(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs) {
    return spi_transceive(dev, config, tx_bufs, nullptr);
}

int spi_read(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *rx_bufs) {
    return spi_transceive(dev, config, nullptr, rx_bufs);
}

int spi_release(const struct device *dev, const struct spi_config *config) {
    (void)config;
    return is_board_spi(dev) ? 0 : -Z_ENODEV;
}
