// Waiting for a display bus on behalf of a Python call (FourWire.send,
// I2CDisplayBus.send): background work keeps running while another user
// holds the bus, for a bounded time.
//
// Invariant: it returns only with a transaction begun; otherwise it raises
// the pending exception (the user interrupted) or ValueError "%q in use".
#pragma once

#include "py/obj.h"
#include "py/qstr.h"

void displayio_bus_wait_for_transaction(ov_obj_t bus, bool (*begin_transaction)(ov_obj_t bus), qstr bus_name);
