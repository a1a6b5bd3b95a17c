// _bleio over the Bluetooth host stand-in, driven from the radio's side:
// the host calls advertising and scanning make (parameters and the split
// advertising data), reports that pass or miss the filters, malformed and
// flooding reports, links that come, are refused, drop, and the resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ports/zephyr-tw/common-hal/_bleio/Adapter.h"
#include "sim/zephyr/bluetooth.h"
#include "sim/zephyr/errno.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/scheduler.h"
#include "supervisor/port.h"
#include "tests/unit/run_code.h"
#include "tests/unit/vm_fixture.h"

namespace {

class BleioTest : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 32768; }
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
        ov_obj_t globals = ov_obj_new_dict(4);
        ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
        ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
        ov_obj_dict_store(globals, ov_obj_new_qstr(OV_QSTR___name__), ov_obj_new_qstr(OV_QSTR___main__));
        sim_bt_reset();
        bleio_reset();
        ASSERT_EQ(run_for_out("import _bleio\nout = _bleio.adapter.enabled"), "True");
        exec_module_code("del out");
        sim_bt_clear_calls();
    }
    void TearDown() override {
        bleio_reset();
        sim_bt_reset();
        VmFixture::TearDown();
    }
    // The recorded calls whose line starts with name.
    static std::vector<std::string> calls(const std::string &name) {
        std::vector<std::string> out;
        for (const std::string &c : sim_bt_calls()) {
            // The name must be followed by a space or the end of the line, so a call whose name
            // merely begins with the same letters is not counted.
            if (c.compare(0, name.size(), name) == 0 && (c.size() == name.size() || c[name.size()] == ' ')) {
                out.push_back(c);
            }
        }
        return out;
    }
    // The bytes are stored least significant first, so msb is the leading byte of the printed
    // address: 0xC6 gives c6:05:04:03:02:01. For a random address its top two bits tell the kind:
    // 0xC0 and 0xC6 are static, 0x40 and 0x46 resolvable private.
    static bt_addr_le_t addr(uint8_t type, uint8_t msb) {
        bt_addr_le_t a = {type, {{1, 2, 3, 4, 5, msb}}};
        return a;
    }
    static void report(int8_t rssi, const std::vector<uint8_t> &data, uint16_t props = BT_GAP_ADV_PROP_CONNECTABLE,
                       bt_addr_le_t a = addr(BT_ADDR_LE_PUBLIC, 6)) {
        sim_bt_deliver_report(&a, rssi, props, data.data(), data.size());
    }
};

TEST_F(BleioTest, AdvertisingParametersAndSplitData) {
    struct Case {
        const char *code;
        const char *adv_start;
    };
    // The host takes the data as type and payload without the length byte: 05 09 'abcd' becomes
    // 09:61626364. Zero bytes between entries are skipped, so 00 02 01 06 00 yields just 01:06.
    // Intervals count 0.625 ms units: 48 to 96 is 30 to 60 ms for connectable advertising, 160 to
    // 240 is 100 to 150 ms otherwise.
    const Case cases[] = {
        {"_bleio.adapter.start_advertising(b'\\x02\\x01\\x06\\x05\\x09abcd')",
         "bt_le_adv_start id=0 options=0x3 min=48 max=96 peer=NULL ad=01:06 09:61626364 sd=-"},
        {"_bleio.adapter.start_advertising(b'\\x00\\x02\\x01\\x06\\x00', connectable=False, "
         "scan_response=b'\\x03\\x03\\x0f\\x18')",
         "bt_le_adv_start id=0 options=0x200 min=160 max=240 peer=NULL ad=01:06 sd=03:0f18"},
        {"_bleio.adapter.start_advertising(b'\\x02\\x01\\x06', connectable=False, tx_power=-4)",
         "bt_le_adv_start id=0 options=0x0 min=160 max=240 peer=NULL ad=01:06 sd=-"},
    };
    // Clearing the record first lets each pass demand exactly one start and one HCI command. It
    // also means that the identity check after the loop sees only the last case, which is a
    // repeated advertisement.
    for (const Case &c : cases) {
        sim_bt_clear_calls();
        ASSERT_EQ(run_for_out(std::string("import _bleio\n") + c.code + "\nout = _bleio.adapter.advertising"), "True")
            << c.code;
        auto starts = calls("bt_le_adv_start");
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0], c.adv_start);
        auto hci = calls("bt_hci_cmd_send_sync");
        ASSERT_EQ(hci.size(), 1u);
        // The first 34 characters are the call's name and its opcode; whatever the line holds
        // after them is not compared.
        EXPECT_EQ(hci[0].substr(0, 34), "bt_hci_cmd_send_sync opcode=0xfc0e");
        // Without the stop, the next case's start would raise EALREADY.
        run_for_out("import _bleio\n_bleio.adapter.stop_advertising()");
    }
    // An identity is made once, on the first advertisement.
    EXPECT_TRUE(calls("bt_id_create").empty());
}

TEST_F(BleioTest, AdvertisingErrors) {
    struct Case {
        const char *code;
        const char *error;
    };
    // An empty error means success. 31 bytes still fit a legacy advertisement, 32 do not. In the
    // malformed data a length byte promises more than follows: 05 needs a type and four bytes but
    // gets a type and three, and the lone 09 has nothing after it.
    const Case cases[] = {
        {"a.start_advertising(bytes(31))", ""},
        {"a.start_advertising(bytes(32), connectable=False)", "NotImplementedError: "},
        {"a.start_advertising(bytes(32), scan_response=b'')",
         "BluetoothError: Cannot have scan responses for extended, connectable advertisements."},
        {"a.start_advertising(b'\\x02\\x01\\x06\\x05\\x09abc')", "ValueError: Invalid advertising data"},
        {"a.start_advertising(b'\\x02\\x01\\x06', scan_response=b'\\x09')", "ValueError: Invalid advertising data"},
        {"a.start_advertising(b'', interval=0.01)", "ValueError: interval must be in range 0.02-10.24"},
        {"a.start_advertising(b'', timeout=-1)", "ValueError: timeout must be >= 0"},
        {"a.start_advertising(b'', timeout=5)", "NotImplementedError: "},
        {"a.start_advertising(b'', anonymous=True)", "NotImplementedError: "},
        {"a.start_advertising(b'', connectable=False, directed_to=_bleio.Address(bytes(6)))",
         "BluetoothError: Only connectable advertisements can be directed"},
        {"a.start_advertising(b'')\na.start_advertising(b'')", "OSError: [Errno 120] EALREADY"},
    };
    for (const Case &c : cases) {
        std::string code = c.code;
        // Indents the further lines of a case so that they stay inside the try block. The step of
        // 5 passes the newline and the four spaces just inserted; a smaller one starting at the
        // newline would find it again without end.
        for (size_t i = 0; (i = code.find('\n', i)) != std::string::npos; i += 5) {
            code.replace(i, 1, "\n    ");
        }
        // Advertising is stopped outside the try block, so a case that managed to start does not
        // make the next one fail with EALREADY.
        std::string got = run_for_out("import _bleio\na = _bleio.adapter\ntry:\n    " + code +
                                      "\n    out = ''\nexcept Exception as e:\n    out = type(e).__name__ + ': ' + "
                                      "str(e)\na.stop_advertising()");
        EXPECT_EQ(got, std::string("'") + c.error + "'") << c.code;
    }
}

TEST_F(BleioTest, HostFailuresAreRaised) {
    // A failure set here stays in force until the same name is set to 0. The host's negative code
    // reaches Python with its sign turned: -EIO is errno 5, -EAGAIN is 11.
    sim_bt_fail("bt_le_adv_start", -Z_EIO);
    const char *errno_of = "import _bleio\ntry:\n    %s\nexcept OSError as e:\n    out = e.errno";
    char code[160];
    snprintf(code, sizeof code, errno_of, "_bleio.adapter.start_advertising(b'')");
    EXPECT_EQ(run_for_out(code), "5");
    // A start that the host rejected must not leave the adapter believing that it advertises.
    EXPECT_EQ(run_for_out("import _bleio\nout = _bleio.adapter.advertising"), "False");
    sim_bt_fail("bt_le_adv_start", 0);
    sim_bt_fail("bt_hci_cmd_create", -Z_ENOBUFS);
    // Running out of command buffers is reported as a lack of memory and not as an OSError.
    EXPECT_EQ(run_for_out("import _bleio\n_bleio.adapter.start_advertising(b'')"), "MemoryError");
    sim_bt_fail("bt_hci_cmd_create", 0);
    sim_bt_fail("bt_le_scan_start", -Z_EAGAIN);
    snprintf(code, sizeof code, errno_of, "_bleio.adapter.start_scan()");
    EXPECT_EQ(run_for_out(code), "11");
    // The scan never began, so there is nothing to stop.
    EXPECT_TRUE(calls("bt_le_scan_stop").empty());
}

TEST_F(BleioTest, ScanParametersAndChecks) {
    ASSERT_EQ(run_for_out("import _bleio\n_bleio.adapter.start_scan(interval=0.05, window=0.025, timeout=2, "
                          "active=False)\n_bleio.adapter.stop_scan()"),
              "<no out>");
    auto starts = calls("bt_le_scan_start");
    ASSERT_EQ(starts.size(), 1u);
    // Interval and window count 0.625 ms units, the timeout 10 ms units: 0.05 s is 80, 0.025 s is
    // 40 and 2 s is 200. Passive scanning shows as type 0.
    EXPECT_EQ(starts[0], "bt_le_scan_start type=0 options=0x1 interval=80 window=40 timeout=200 coded=0/0 cb=NULL");
    struct Case {
        const char *args;
        const char *error;
    };
    // The first two cases lean on the default interval, which must lie above 0.05 s and below 0.2
    // s for both to fail. The upper interval limit is the largest 16-bit count: 65535 * 0.625 ms =
    // 40.959375 s.
    const Case cases[] = {
        {"window=0.2", "ValueError: window must be <= interval"},
        {"timeout=0.05", "ValueError: non-zero timeout must be >= interval"},
        {"timeout=-1", "ValueError: timeout must be >= 0"},
        {"interval=0.002", "ValueError: interval must be in range 0.0025-40.959375"},
        {"timeout=70000", "ValueError: timeout must be 0-65535"},
        {"buffer_size=0", "ValueError: buffer_size must be >= 1"},
        {"'__name__'", "ValueError: Prefix buffer must be on the heap"}, // an interned name lives in ROM
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run_for_out(std::string("import _bleio\n_bleio.adapter.start_scan(") + c.args + ")"), c.error)
            << c.args;
    }
}

TEST_F(BleioTest, ReportsAreFilteredAndKeptWhole) {
    // The prefix is built at run time because start_scan accepts only a buffer on the heap. It has
    // the form of an advertising entry: length 2, type 1, value 6.
    ASSERT_EQ(run_for_out("import _bleio\nr = _bleio.adapter.start_scan(bytes([2, 1, 6]) + b'', minimum_rssi=-60)"),
              "<no out>");
    // One dB above the limit of -60, so it is kept.
    report(-59, {2, 1, 6, 5, 9, 'a', 'b', 'c', 'd'});
    report(-61, {2, 1, 6});          // too weak
    report(-20, {3, 3, 0x0f, 0x18}); // no prefix hit
    report(-30, {2, 1, 6, 30, 9, 'x'}, BT_GAP_ADV_PROP_SCAN_RESPONSE,
           addr(BT_ADDR_LE_RANDOM, 0x40));                       // cut short: kept as it came
    report(-40, {0, 2, 1, 6}, 0, addr(BT_ADDR_LE_RANDOM, 0xC0)); // a zero length ends the walk
    // The results are read after the scan has stopped, so the loop over r ends. The second matches
    // call asks for two prefixes at once: 'abcd' begins with 'a' and passes, 'x' does not, and
    // with match_all=False the first prefix alone is enough. Address type 2 comes from the random
    // address whose leading byte is 0x40.
    std::string got = run_for_out(
        "_bleio.adapter.stop_scan()\n"
        "out = [(e.rssi, e.advertisement_bytes, e.connectable, e.scan_response, e.address.type, "
        "e.matches(b'\\x02\\x01\\x06'), e.matches(b'\\x02\\x01\\x06\\x02\\x09a'), "
        "e.matches(b'\\x02\\x01\\x06\\x02\\x09a', match_all=False)) for e in r]");
    EXPECT_EQ(got,
              "[(-59, b'\\x02\\x01\\x06\\x05\\tabcd', True, False, 0, True, True, True), "
              "(-30, b'\\x02\\x01\\x06\\x1e\\tx', False, True, 2, True, False, True)]");
}

TEST_F(BleioTest, AFloodStaysInTheBuffer) {
    ASSERT_EQ(run_for_out("import _bleio\nr = _bleio.adapter.start_scan(buffer_size=100)"), "<no out>");
    // One entry that fills the payload exactly: the length byte 30 plus 30 bytes. Its third byte
    // carries the report's number, which shows afterwards that the oldest reports were kept. No
    // snippet reads r during the loop, so the buffer is never emptied.
    std::vector<uint8_t> payload(31, 0);
    payload[0] = 30;
    payload[1] = 0xFF;
    for (int i = 0; i < 5000; i++) {
        payload[2] = (uint8_t)i;
        report(-10, payload);
    }
    // 100 bytes hold two records of 19 + 31 bytes; the rest were dropped.
    EXPECT_EQ(run_for_out("_bleio.adapter.stop_scan()\nout = [e.advertisement_bytes[2] for e in r]"), "[0, 1]");
}

TEST_F(BleioTest, OutgoingConnectionLifecycle) {
    bt_addr_le_t peer = addr(BT_ADDR_LE_RANDOM, 0xC6);
    // Unless the peer is announced as reachable, the connect call would wait for its timeout.
    sim_bt_add_reachable_peer(&peer);
    std::string got = run_for_out(
        "import _bleio\na = _bleio.adapter\n"
        "c = a.connect(_bleio.Address(bytes([1, 2, 3, 4, 5, 0xC6]), 1), timeout=1)\n"
        "out = (a.connected, c.connected, a.connections == (c,), c.max_packet_length, c.paired)");
    // 20 bytes is what the default ATT MTU of 23 leaves after the 3-byte header.
    EXPECT_EQ(got, "(True, True, True, 20, False)");
    auto creates = calls("bt_conn_le_create");
    ASSERT_EQ(creates.size(), 1u);
    // The timeout and the supervision time count 10 ms units, so 100 is the requested 1 s and 400
    // is 4 s. The connection interval counts 1.25 ms units: 0x18 to 0x28 is 30 to 50 ms.
    EXPECT_EQ(creates[0],
              "bt_conn_le_create peer=c6:05:04:03:02:01/1 options=0x0 interval=0x60 window=0x60 coded=0/0 "
              "timeout=100 min=0x18 max=0x28 latency=0 supervision=400");
    EXPECT_EQ(sim_bt_live_links(), 1u);
    EXPECT_EQ(run_for_out("c.disconnect()\nout = (a.connected, c.connected, a.connections)"), "(False, False, ())");
    EXPECT_EQ(run_for_out("out = c.max_packet_length"),
              "ConnectionError: Connection has been disconnected and can no longer be used. Create a new connection.");
    // Disconnecting a dead connection is harmless, whereas reading its properties raises.
    EXPECT_EQ(run_for_out("c.disconnect()\nout = 1"), "1");
    EXPECT_EQ(sim_bt_live_links(), 0u);
}

// CTRL-C during the wait for an unreachable peer ends it at once and
// cancels the attempt instead of leaving it to the timeout.
TEST_F(BleioTest, KeyboardInterruptEndsAConnectWait) {
    std::thread typist([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ov_sched_keyboard_interrupt();
    });
    auto start = std::chrono::steady_clock::now();
    std::string got = run_for_out(
        "import _bleio\n"
        "_bleio.adapter.connect(_bleio.Address(bytes([1, 2, 3, 4, 5, 0xC6]), 1), timeout=20)\nout = 1");
    auto waited = std::chrono::steady_clock::now() - start;
    typist.join();
    EXPECT_EQ(got, "KeyboardInterrupt");
    // Half the connect timeout, so a wait that ended by timing out cannot pass.
    EXPECT_LT(waited, std::chrono::seconds(10));
    // An attempt that is still pending is cancelled through the same host call that ends a live
    // link.
    EXPECT_EQ(calls("bt_conn_disconnect"), std::vector<std::string>{"bt_conn_disconnect reason=0x13"});
    EXPECT_EQ(sim_bt_live_links(), 0u);
    EXPECT_EQ(run_for_out("out = _bleio.adapter.connected"), "False");
}

TEST_F(BleioTest, PeripheralLinksComeAndGo) {
    ASSERT_EQ(run_for_out("import _bleio\na = _bleio.adapter\na.start_advertising(b'\\x02\\x01\\x06')"), "<no out>");
    bt_addr_le_t phone = addr(BT_ADDR_LE_RANDOM, 0x46);
    bt_conn *first = sim_bt_incoming_connection(&phone);
    ASSERT_NE(first, nullptr);
    // The incoming link ends the advertising, which is why it has to be started again before a
    // second link can come in.
    EXPECT_EQ(run_for_out("c = a.connections[0]\nout = (a.advertising, a.connected, c.connected)"),
              "(False, True, True)");
    // A second link while one is kept is refused with a reason a host may give.
    ASSERT_EQ(exec_module_code("a.start_advertising(b'')"), "");
    // From here the record can hold only the refusal of the second link.
    sim_bt_clear_calls();
    bt_conn *second = sim_bt_incoming_connection(&phone);
    ASSERT_NE(second, nullptr);
    auto refused = calls("bt_conn_disconnect");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], "bt_conn_disconnect reason=0x13");
    EXPECT_EQ(sim_bt_live_links(), 1u);
    // The phone walks away: the Connection keeps the reason and refuses use.
    sim_bt_link_lost(first, 0x08);
    EXPECT_EQ(run_for_out("out = (a.connected, c.connected, a.connections)"), "(False, False, ())");
    EXPECT_EQ(run_for_out("out = c.paired"),
              "ConnectionError: Connection has been disconnected and can no longer be used. Create a new connection.");
    EXPECT_EQ(sim_bt_live_links(), 0u);
}

TEST_F(BleioTest, ResetsEndWhatARunStarted) {
    ASSERT_EQ(run_for_out("import _bleio\na = _bleio.adapter\na.start_advertising(b'')"), "<no out>");
    bt_addr_le_t phone = addr(BT_ADDR_LE_PUBLIC, 0x11);
    ASSERT_NE(sim_bt_incoming_connection(&phone), nullptr);
    ASSERT_EQ(run_for_out("c = a.connections[0]\nr = a.start_scan()\nout = 1"), "1");
    // The user reset ends the scan, so list(r) finishes with nothing in it, but the link survives.
    // Only bleio_reset below disconnects it and disables the adapter.
    bleio_user_reset();
    EXPECT_EQ(run_for_out("out = (a.advertising, list(r), a.connected)"), "(False, [], True)");
    sim_bt_clear_calls();
    bleio_reset();
    EXPECT_EQ(calls("bt_conn_disconnect"), std::vector<std::string>{"bt_conn_disconnect reason=0x13"});
    EXPECT_EQ(run_for_out("out = (a.enabled, a.connected, c.connected)"), "(False, False, False)");
    EXPECT_EQ(sim_bt_live_links(), 0u);
}

TEST_F(BleioTest, NameIsCutAtACharacterBoundary) {
    EXPECT_EQ(run_for_out("import _bleio\na = _bleio.adapter\na.name = 'x' + '\\u00e9' * 20\nout = a.name"),
              "'x\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9'");
}

} // namespace
