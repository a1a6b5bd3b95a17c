// The bus commands of the control socket over the bus models.
#include "sim/host/control_buses.h"

#include <thread>

#include "sim/devices/i2c_bus.h"
#include "sim/devices/i2c_register.h"
#include "sim/devices/quadrature_encoder.h"
#include "sim/devices/sd_card.h"
#include "sim/devices/spi_bus.h"
#include "sim/host/attach.h"

namespace {

// A missing key and a value of another type give the same error. On failure *out is left alone and
// *error is set, so callers can chain this with && or return at once.
bool string_arg(const JsonValue &req, const char *key, std::string *out, std::string *error) {
    const JsonValue *v = req.get(key);
    if (!v || !v->is_string()) {
        *error = std::string("\"") + key + "\" must be a string";
        return false;
    }
    *out = v->as_string();
    return true;
}

// An optional whole number in [lo, hi]; *out keeps its default when absent.
bool int_arg(const JsonValue &req, const char *key, double lo, double hi, long *out, std::string *error) {
    const JsonValue *v = req.get(key);
    // An explicit null counts as absent. Success therefore doesn't mean that a value was given: a
    // caller that must know starts *out at a number outside [lo, hi] and tests for it afterwards.
    if (!v || v->is_null()) return true;
    // The message prints the bounds as decimal whole numbers, so 0x08 to 0x77 reads "from 8 to
    // 119". On failure *out keeps its earlier value.
    if (!v->is_int_in(lo, hi)) {
        *error = std::string("\"") + key + "\" must be a whole number from " + std::to_string((long)lo) + " to " +
                 std::to_string((long)hi);
        return false;
    }
    *out = (long)v->as_number();
    return true;
}

} // namespace

bool control_attach(const JsonValue &req, JsonValue *, std::string *error, ControlAfter *) {
    std::string spec;
    // The && keeps sim_attach from running without a spec string; whichever step fails has the
    // error pointer to explain itself.
    return string_arg(req, "spec", &spec, error) && sim_attach(spec, error);
}

bool control_detach(const JsonValue &req, JsonValue *, std::string *error, ControlAfter *) {
    std::string at;
    return string_arg(req, "at", &at, error) && sim_detach(at, error);
}

bool control_buses(const JsonValue &, JsonValue *reply, std::string *, ControlAfter *) {
    // Each bus's counters are copied before the reply is built, so the figures of one bus belong
    // together; the device lists are fetched by calls of their own.
    I2cBus::Counters i = sim_board_i2c().counters();
    SpiBus::Counters s = sim_board_spi().counters();
    JsonValue i2c = JsonValue::object();
    i2c.set("devices", JsonValue::string(sim_board_i2c().list()));
    i2c.set("transactions", JsonValue::number((double)i.transactions));
    i2c.set("naks", JsonValue::number((double)i.naks));
    i2c.set("bytes", JsonValue::number((double)i.bytes));
    i2c.set("bus_time_ns", JsonValue::number((double)i.bus_time_ns));
    JsonValue spi = JsonValue::object();
    spi.set("devices", JsonValue::string(sim_board_spi().list()));
    spi.set("transfers", JsonValue::number((double)s.transfers));
    spi.set("bytes", JsonValue::number((double)s.bytes));
    spi.set("bus_time_ns", JsonValue::number((double)s.bus_time_ns));
    reply->set("i2c", std::move(i2c));
    reply->set("spi", std::move(spi));
    reply->set("encoders", JsonValue::string(sim_encoder_list()));
    return true;
}

bool control_i2c_reg(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *) {
    // -1 lies outside the ranges accepted for addr, reg and value, so after parsing a negative
    // number means the key was absent. Only count has a usable default.
    long addr = -1, reg = -1, value = -1, count = 1;
    // 0x08 to 0x77 are the 7-bit I2C addresses outside the two reserved groups at the ends.
    if (!int_arg(req, "addr", 0x08, 0x77, &addr, error) || !int_arg(req, "reg", 0, 255, &reg, error) ||
        !int_arg(req, "value", 0, 255, &value, error) || !int_arg(req, "count", 1, 256, &count, error))
        return false;
    // int_arg accepts absent keys, so the two required ones are checked here, before the bus is
    // touched.
    if (addr < 0 || reg < 0) {
        *error = "\"addr\" and \"reg\" are needed";
        return false;
    }
    // Only the callback sets this, so it stays false both when the callback isn't run and when the
    // device there is of another kind; both end in the same error.
    bool found = false;
    JsonValue values = JsonValue::array();
    sim_board_i2c().with_target((uint16_t)addr, [&](I2cTarget *t) {
        // This test must come before the cast: static_cast checks nothing at run time, and
        // treating another model as a register file would be undefined behaviour.
        if (t->describe() != "i2creg") return;
        auto *regs = static_cast<I2cRegisterFile *>(t);
        found = true;
        // The write comes first, so the reply shows the registers as they are after it. Only
        // register reg is written, even when count is above 1.
        if (value >= 0) regs->poke((uint8_t)reg, (uint8_t)value);
        // The cast wraps the register number at 256: reg 250 with count 10 reads 250 to 255 and
        // then 0 to 3. A count of 256 reads each register once.
        for (long i = 0; i < count; ++i) values.push(JsonValue::number(regs->peek((uint8_t)(reg + i))));
    });
    if (!found) {
        *error = "no register device at that address";
        return false;
    }
    reply->set("values", std::move(values));
    return true;
}

// All arguments are parsed before the card is looked up, so a request with a bad fault or
// remove_after changes nothing on the card.
bool control_sd(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *) {
    std::string cs_name, fault_name;
    if (!string_arg(req, "cs", &cs_name, error)) return false;
    int cs = sim_pin_by_name(cs_name);
    SdCard::Fault fault = SdCard::Fault::kNone;
    // Presence alone decides here, unlike in int_arg: a fault of null isn't taken as absent but
    // fails the string test below.
    bool set_fault = req.get("fault") != nullptr;
    // Whether the value isn't a string or names no fault, the message is the list of names, which
    // replaces the one from string_arg.
    if (set_fault && (!string_arg(req, "fault", &fault_name, error) || !sd_fault_by_name(fault_name, &fault))) {
        *error = std::string("\"fault\" must be one of ") + kSdFaultNames;
        return false;
    }
    // -1 is a value the client may send, so -2 stands for "not given". The upper limit of 2^30
    // keeps the later cast to int in range.
    long remove_after = -2;
    if (!int_arg(req, "remove_after", -1, 1 << 30, &remove_after, error)) return false;
    const JsonValue *insert = req.get("insert");
    bool found = false;
    sim_board_spi().with_target(cs, [&](SpiTarget *t) {
        // rfind with position 0 matches only at the start, so this is a prefix test: any
        // description beginning with "sd" passes. It guards the static_cast below.
        if (t->describe().rfind("sd", 0) != 0) return;
        auto *card = static_cast<SdCard *>(t);
        found = true;
        // Only a boolean true inserts; false or another type does nothing and raises no error.
        // Inserting comes before the fault and the removal count, so those two are applied to the
        // card after its insertion.
        if (insert && insert->is_bool() && insert->as_bool()) card->insert();
        if (set_fault) card->set_fault(fault);
        if (remove_after >= -1) card->remove_after_blocks((int)remove_after);
        // Read after the changes above, so the reply describes the card with them in place.
        SdCard::Counters c = card->counters();
        reply->set("blocks", JsonValue::number(card->blocks()));
        reply->set("commands", JsonValue::number((double)c.commands));
        reply->set("crc_errors", JsonValue::number((double)c.crc_errors));
        reply->set("blocks_read", JsonValue::number((double)c.blocks_read));
        reply->set("blocks_written", JsonValue::number((double)c.blocks_written));
        reply->set("refused", JsonValue::number((double)c.data_responses_refused));
    });
    if (!found) {
        *error = "no SD card on chip select " + cs_name;
        return false;
    }
    return true;
}

bool control_encoder(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *) {
    std::string a;
    if (!string_arg(req, "a", &a, error)) return false;
    // With steps left out the turn is one of 0 steps, and the reply still gives the encoder's
    // state.
    long steps = 0, interval_us = 1000, bounce = 0;
    // The lower bounds of 0 on interval_us and bounce are what make the casts to unsigned types
    // below harmless; only steps may be negative.
    if (!int_arg(req, "steps", -1000000, 1000000, &steps, error) ||
        !int_arg(req, "interval_us", 0, 1000000, &interval_us, error) ||
        !int_arg(req, "bounce", 0, 100, &bounce, error))
        return false;
    QuadratureEncoder *enc = sim_encoder(a);
    if (enc == nullptr) {
        *error = "no encoder on pin " + a + " (attach one: encoder@gpio:a=PIN,b=PIN)";
        return false;
    }
    // Quarter steps are what the encoder's contacts make; a detent is four.
    enc->turn(steps, (uint32_t)interval_us, (unsigned)bounce);
    // Read once turn() has returned, so this is the state after the call rather than before it.
    reply->set("state", JsonValue::number(enc->state()));
    return true;
}
