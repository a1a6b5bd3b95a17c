// The SPI controller interface with the board kernel's names and
// semantics: a configuration record (frequency, operation word with the
// word size at bit 5 and up, CPOL bit 1, CPHA bit 2) and scatter lists of
// transmit and receive buffers.  Where the transmit side runs out (or is
// absent) the controller sends 0x00; receive bytes beyond the receive
// buffers are dropped.  "spi@a000" is the board's, forwarded to
// sim/devices/spi_bus.h; chip selects are GPIO pins the caller drives.
//
// spi_transceive_signal raises the signal with the result when the
// transfer has finished; the stand-in finishes it before returning, which
// the kernel allows (callers must not rely on either order).  Errors:
// -ENODEV (not a ready SPI controller), -EINVAL (bad word size or buffers),
// -ENOTSUP (slave mode, or a word size other than 8 or 9 bits).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "sim/zephyr/device.h"
#include "sim/zephyr/kernel.h"

#define SPI_OP_MODE_MASTER 0u
#define SPI_OP_MODE_SLAVE (1u << 0)
#define SPI_MODE_CPOL (1u << 1)
#define SPI_MODE_CPHA (1u << 2)
#define SPI_MODE_LOOP (1u << 3)
#define SPI_WORD_SIZE_SHIFT 5
#define SPI_WORD_SET(n) ((n) << SPI_WORD_SIZE_SHIFT)
#define SPI_WORD_SIZE_GET(op) (((op) >> SPI_WORD_SIZE_SHIFT) & 0x3fu)

struct spi_config {
    uint32_t frequency;
    uint16_t operation;
    uint16_t slave;
};

struct spi_buf {
    void *buf;
    size_t len;
};

struct spi_buf_set {
    const struct spi_buf *buffers;
    size_t count;
};

int spi_transceive(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                   const struct spi_buf_set *rx_bufs);
int spi_transceive_signal(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs,
                          const struct spi_buf_set *rx_bufs, struct k_poll_signal *sig);
int spi_write(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *tx_bufs);
int spi_read(const struct device *dev, const struct spi_config *config, const struct spi_buf_set *rx_bufs);
int spi_release(const struct device *dev, const struct spi_config *config);
