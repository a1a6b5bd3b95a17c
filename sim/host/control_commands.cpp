// The command table of the control socket and its dispatcher, with the
// board-wide commands (help, counters, reset).
// Invariant: a request is handled only when it is a JSON object with a
// string "cmd" naming a row; a handler that fails leaves the board as it was.
#include "sim/host/control_commands.h"

#include <atomic>

#include "sim/devices/gpio_model.h"
#include "sim/host/control_buses.h"
#include "sim/host/control_audio.h"
#include "sim/host/control_panels.h"
#include "sim/host/control_pins.h"
#include "sim/host/control_radio.h"

namespace {

// Totals since the process started. They are atomic so that threads can count without a lock, but
// each is independent: two of them read together need not belong to the same moment.
std::atomic<unsigned long long> g_lines{0}, g_errors{0}, g_clients{0}, g_too_long{0};

// Declared ahead because the table names these handlers while cmd_help itself walks the table, so
// neither can be defined before the other without a declaration.
bool cmd_help(const JsonValue &, JsonValue *reply, std::string *, ControlAfter *);
bool cmd_counters(const JsonValue &, JsonValue *reply, std::string *, ControlAfter *);

// Nothing restarts here. The handler only sets a flag, which control_dispatch hands to its caller
// along with the finished reply text, so the answer exists before anyone acts on the reset.
bool cmd_reset(const JsonValue &, JsonValue *, std::string *, ControlAfter *after) {
    after->reset = true;
    return true;
}

// The one list behind both dispatch and help: a new row makes a command callable and documents it
// at once. Rows are searched from the top and the first equal name wins, so names must be unique.
// The argument text is only shown to the client; each handler does its own checking, so a changed
// default or range must be changed in both places.
const ControlCommand kCommands[] = {
    {"help", "", "this list: every command with its arguments", cmd_help},
    {"pin", "pin: NAME, drive: 0|1|null (optional)",
     "read a pin (level, floating, who drives it); with drive, drive it from outside (null releases it)", control_pin},
    {"pins", "", "every pin's level by its microcontroller.pin name", control_pins},
    {"pulse", "pin: NAME, train: [US, ...], level: 0|1 (default 0), then: 0|1|null (default null)",
     "drive level, then the opposite, and so on, for each duration in microseconds of board time; then "
     "drive `then` (null releases); a later pulse or drive of the pin cancels it",
     control_pulse},
    {"mark", "", "the position in the pin history from which `history` reads", control_mark},
    {"history", "since: MARK, pin: NAME (optional), max: N (optional, default 10000)",
     "the pin level changes since a mark, oldest first, with their times in microseconds of uptime", control_history},
    {"gpio_fail", "pin: NAME|null (null: any pin), count: N (default 1), error: -ERRNO (default -5)",
     "the next count configurations of the pin fail with the error", control_gpio_fail},
    {"attach", "spec: MODEL[:PARAMS]@BUS:WIRING", "attach a device model, as --attach does", control_attach},
    {"detach", "at: i2c:ADDRESS|spi:cs=PIN", "detach the device model there", control_detach},
    {"buses", "", "the devices on each bus and the buses' counters (bus time in ns)", control_buses},
    {"i2c_reg", "addr: N, reg: N, value: N (optional), count: N (default 1)",
     "read (and with value, first write) registers of a register device", control_i2c_reg},
    {"sd", "cs: PIN, fault: NAME (optional), remove_after: N|-1 (optional), insert: true (optional)",
     "an SD card's counters; set its fault or remove it after N more data blocks", control_sd},
    {"encoder", "a: PIN, steps: N (quarter steps, negative backwards), interval_us: N (default 1000), bounce: N",
     "turn an attached encoder; the reply comes when the turn is done", control_encoder},
    {"audio", "", "the I2S output: running, format, blocks, frames, underruns, starts, stops, WAV capture bytes",
     control_audio},
    {"audio_log", "since: SEQ (optional, default 0), max: N (optional, default 1000)",
     "the I2S output's events (configure, start, stop, drain, drop, underrun) with their uptimes, oldest first",
     control_audio_log},
    {"panels", "",
     "every attached panel: where it is, its model and size, frames, bytes, commands, data bytes, resets and "
     "controller state",
     control_panels},
    {"snapshot",
     "path: FILE (relative: in the state directory), panel: spi:cs=PIN|i2c:ADDRESS|MODEL (default: the first)",
     "write the panel's visible image as a PNG file", control_snapshot},
    {"radio", "", "the board's place on the radio: joined, lost, socket, its address, frames out and in",
     control_radio},
    {"radio_link", "peer: ADDRESS, rssi: DBM (default -50), loss: 0..1 (default 0), delay_ms: N (default 0)",
     "set what the air does between this board and peer, both ways: the signal strength each hears, the share "
     "of packets lost and their delay; a link that loses everything ends after its supervision timeout",
     control_radio_link},
    {"counters", "", "the board's counters (GPIO model, control socket, uptime)", cmd_counters},
    {"reset", "", "press the reset button: the board restarts, keeping its console and its drive", cmd_reset},
};

// Rows come out in table order. The reply already holds "ok" when a handler gets it, so this only
// adds a key.
bool cmd_help(const JsonValue &, JsonValue *reply, std::string *, ControlAfter *) {
    JsonValue list = JsonValue::array();
    for (const ControlCommand &c : kCommands) {
        JsonValue row = JsonValue::object();
        row.set("cmd", JsonValue::string(c.name));
        row.set("args", JsonValue::string(c.args));
        row.set("does", JsonValue::string(c.does));
        list.push(std::move(row));
    }
    reply->set("commands", std::move(list));
    return true;
}

// The request that asks is itself included, because control_dispatch counts a line before running
// its handler: if it is the first line received, control_lines is 1.
bool cmd_counters(const JsonValue &, JsonValue *reply, std::string *, ControlAfter *) {
    JsonValue c = JsonValue::object();
    // The GPIO model's counters go into the same object as those below, so the key names of both
    // must stay distinct.
    control_gpio_counters(&c);
    c.set("control_lines", JsonValue::number((double)g_lines.load()));
    c.set("control_errors", JsonValue::number((double)g_errors.load()));
    c.set("control_clients", JsonValue::number((double)g_clients.load()));
    c.set("control_too_long", JsonValue::number((double)g_too_long.load()));
    c.set("uptime_us", JsonValue::number((double)GpioModel::now_us()));
    reply->set("counters", std::move(c));
    return true;
}

// Counts the error as well as wording it, so it must be called once for each failed request and
// not merely to format text. It starts a new object, so nothing a handler had put in its reply
// gets out.
std::string error_reply(const std::string &text) {
    ++g_errors;
    JsonValue r = JsonValue::object();
    r.set("ok", JsonValue::boolean(false));
    r.set("error", JsonValue::string(text));
    return r.dump();
}

} // namespace

// Returns exactly one reply text for each line, whether it succeeds or fails. *after is written
// only on success, so the caller must pass in one that already holds the values it wants for a
// failed request.
std::string control_dispatch(const std::string &line, ControlAfter *after) {
    // Counted before parsing, so malformed lines and unknown commands are included.
    ++g_lines;
    JsonValue req;
    std::string error;
    // The parser's own message becomes the error text of the reply.
    if (!json_parse(line, &req, &error)) return error_reply(error);
    if (!req.is_object()) return error_reply("a request is a JSON object");
    const JsonValue *cmd = req.get("cmd");
    if (!cmd || !cmd->is_string()) return error_reply("the request has no \"cmd\" string");
    for (const ControlCommand &c : kCommands) {
        // The comparison is exact, including case: "Help" doesn't find "help".
        if (cmd->as_string() != c.name) continue;
        JsonValue reply = JsonValue::object();
        // Success is assumed before the handler runs, so handlers only add their own fields; if
        // one fails, this whole object is dropped in favour of error_reply.
        reply.set("ok", JsonValue::boolean(true));
        // The handler gets a local copy to fill, so a flag set by one that then fails never
        // reaches the caller.
        ControlAfter wanted;
        // A handler that returns false must have set error, since that is all the client is told;
        // left unset, the reply would carry an empty text.
        if (!c.handler(req, &reply, &error, &wanted)) return error_reply(error);
        *after = wanted;
        return reply.dump();
    }
    // Reached only when no row matched, as a matching row returns from inside the loop.
    return error_reply("unknown command \"" + cmd->as_string() + "\" (try {\"cmd\": \"help\"})");
}

// The values are given by position, so their order here must follow the order of the fields in
// ControlStats. The four loads are separate, so lines counted meanwhile may show in one figure and
// not in another.
ControlStats control_stats() {
    return ControlStats{g_lines.load(), g_errors.load(), g_clients.load(), g_too_long.load()};
}
void control_note_client() { ++g_clients; }
// Such a line is counted as an error here because it gets no error_reply from this call, and
// g_lines is left alone. Errors can therefore exceed lines: one overlong line and nothing
// dispatched gives 0 lines, 1 error and 1 too long.
void control_note_too_long() {
    ++g_too_long;
    ++g_errors;
}
