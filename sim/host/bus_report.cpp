// The bus summary from the bus models' counters.
#include "sim/host/bus_report.h"

#include "sim/devices/i2c_bus.h"
#include "sim/devices/spi_bus.h"

// Takes a copy of each bus's counters and prints one line per bus. The casts make the arguments
// match %llu whatever the counters' integer type, and 1500000 ns comes out as 0.001500 s.
void sim_bus_report(FILE *out) {
    I2cBus::Counters i = sim_board_i2c().counters();
    SpiBus::Counters s = sim_board_spi().counters();
    fprintf(out, "tarnwick: i2c %llu transactions, %llu NAKs, %llu bytes, bus time %.6f s\n",
            (unsigned long long)i.transactions, (unsigned long long)i.naks, (unsigned long long)i.bytes,
            (double)i.bus_time_ns / 1e9);
    fprintf(out, "tarnwick: spi %llu transfers, %llu bytes, bus time %.6f s\n", (unsigned long long)s.transfers,
            (unsigned long long)s.bytes, (double)s.bus_time_ns / 1e9);
}
