// The process entry of the simulated board: read the command line, set up
// the board's state directory, log, RAM region, flash and console, then run
// the firmware's main() on a thread with the main thread's fixed stack.
//
// Command-line errors (and, for `tarnwick run`, sizes that cannot be had)
// print one line and exit with status 2; everything after that is the
// firmware's business.  With --once the exit status is
// the program's (0, 1 for an uncaught exception or when nothing ran, the
// SystemExit status), so board programs can run headless in a CI job.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "py/gc.h"
#include "shared/runtime/run_file.h"
#include "sim/host/attach.h"
#include "sim/host/bus_report.h"
#include "sim/host/btsnoop.h"
#include "sim/host/bus_vcd.h"
#include "sim/host/console.h"
#include "sim/host/control_socket.h"
#include "sim/host/display_png.h"
#include "sim/host/host_dir_vfs.h"
#include "sim/host/main_thread.h"
#include "sim/host/board_uart.h"
#include "sim/host/radio_broker.h"
#include "sim/host/radio_client.h"
#include "sim/host/usb_host.h"
#include "sim/host/vcd_capture.h"
#include "sim/host/wav_capture.h"
#include "sim/zephyr/linker.h"
#include "sim/zephyr/printk.h"
#include "sim/zephyr/reboot.h"
#include "sim/zephyr/sim_clock.h"
#include "sim/zephyr/sim_board.h"
#include "supervisor/supervisor.h"

int zephyr_app_main();

namespace {

// 0x70000 is 458752 bytes. Both usage texts state this default as plain text, so a change here
// must be repeated there.
constexpr size_t DEFAULT_RAM = 0x70000;
// 256 MiB, or 268435456 bytes. parse_size refuses anything larger, which also bounds the operation
// count of --flash-fail-after.
constexpr size_t MAX_RAM = 256u << 20;

// Printed on standard output by --help. The defaults and exit statuses in it are written by hand,
// so they must be kept in step with main() and on_terminate.
const char usage[] =
    "usage: tarnwick [--dir DIR] [--ram BYTES] [--console pty|terminal] [--clock real|virtual] [--once]\n"
    "                [--vcd FILE] [--attach SPEC]... [--bus-vcd FILE] [--audio-wav FILE]\n"
    "                [--display-png FILE] [--flash-fail-after N]\n"
    "                [--radio SOCKET] [--btsnoop FILE]\n"
    "       tarnwick radio-broker SOCKET\n"
    "       tarnwick run [--root DIR] [--ram BYTES] [--heap BYTES] [--pystack BYTES] [--clock real|virtual]\n"
    "                    FILE.py [ARGS...]\n"
    "Boots the simulated Tarnwick board, or runs one program file in a fresh\n"
    "interpreter (exit status 0, 1 on an uncaught exception, or the SystemExit code).\n"
    "  --dir DIR      the board's state directory (flash.img, log); default ./tarnwick-board\n"
    "  --ram BYTES    RAM for the outer heap (decimal or 0x hex); default 0x70000\n"
    "  --console KIND where the board's serial console goes: 'terminal' (default: this\n"
    "                 terminal) or 'pty' (a new pty, its path printed and linked as\n"
    "                 DIR/console, for terminal programs to attach to)\n"
    "  --clock KIND   the board's uptime: 'real' (default) or 'virtual', which stands\n"
    "                 still while the firmware works and jumps to the next deadline\n"
    "                 when it idles, so sleeps and timeouts are exact and take no time\n"
    "  --once         boot, run boot.py and the program on the drive once, then exit with\n"
    "                 the program's status: 0 when it ended normally, its SystemExit\n"
    "                 status, 1 for an uncaught exception, a stop by a reload request,\n"
    "                 safe mode, or no program file, 128+N when stopped by signal N\n"
    "  --vcd FILE     record every pin change into FILE as a value change dump (one\n"
    "                 wire per pin, named as microcontroller.pin names it; continued\n"
    "                 across resets)\n"
    "  --attach SPEC  attach a device model to a bus (repeatable), SPEC being\n"
    "                 MODEL[:PARAMS]@BUS:WIRING: eeprom24c32@i2c:0x50, i2creg@i2c:0x40,\n"
    "                 sd@spi:cs=D4 (the card is DIR/sd.img) or sd@spi:cs=D4,img=PATH,\n"
    "                 encoder@gpio:a=D2,b=D3 (turned through the control socket),\n"
    "                 tft:240x135@spi:cs=D10,dc=D9,rst=D8 (a TFT panel, any size, ,x=..,y=..\n"
    "                 for its offsets), ssd1306:128x64@i2c:0x3C (an OLED; or @spi:cs=..,dc=..)\n"
    "  --bus-vcd FILE record every I2C transaction and SPI transfer into FILE as a value\n"
    "                 change dump of the bus pins, in bus time (ns), for sigrok's decoders\n"
    "  --audio-wav FILE\n"
    "                 record everything the I2S output plays into FILE as a WAV file\n"
    "  --display-png FILE\n"
    "                 keep FILE a PNG of the first panel's visible image: rewritten after\n"
    "                 completed frames (at most 20 times a second) and at exit\n"
    "  --flash-fail-after N\n"
    "                 fault injection: the flash chip stops answering after N more\n"
    "                 operations (0: a dead chip, so no drive can be found or made)\n"
    "  --radio SOCKET share a Bluetooth radio with every board started with the same\n"
    "                 SOCKET (a unix socket path): advertising, scanning and links between\n"
    "                 them; the first board starts the broker ('tarnwick radio-broker\n"
    "                 SOCKET', which ends when no board has been there for 3 s); a board\n"
    "                 that loses it goes on without a radio\n"
    "  --btsnoop FILE record the HCI traffic between the board's Bluetooth host and its\n"
    "                 controller into FILE (btsnoop format, for btmon -r)\n"
    "  --help         this text\n"
    "On the console every key reaches the board (CTRL-C too); CTRL-] then q quits.\n"
    "Signal SIGUSR1 presses the board's reset button: a warm reset, in which the\n"
    "process restarts itself in place, keeping its console and state directory.\n"
    "DIR/control.sock takes JSON lines for tools and tests: drive and read pins,\n"
    "pin history, counters, reset ({\"cmd\": \"help\"} lists them; tools/board-ctl).\n"
    "'tarnwick run --help' tells the options of a single run.\n";

// The text for the run form, printed by run_main. The heap and frame stack defaults named here
// appear again in run_main for its error messages.
const char run_usage[] =
    "usage: tarnwick run [--root DIR] [--ram BYTES] [--heap BYTES] [--pystack BYTES] [--clock real|virtual]\n"
    "                    [--heap-report] [--audio-wav FILE] [--display-png FILE] FILE.py [ARGS...]\n"
    "Runs one program file in a fresh interpreter, without the board's run cycle.\n"
    "Options go before the file; everything after it goes to the program, whose\n"
    "sys.argv is the file and its arguments.  Exit status: 0, 1 for an uncaught\n"
    "exception (its traceback goes to standard error), the SystemExit code, or 2\n"
    "for bad options and sizes that cannot be had.\n"
    "  --root DIR       the folder that is the program's filesystem (\"/\", also the\n"
    "                   current folder): import, open() and os see only what is in\n"
    "                   it; default: the folder that holds FILE.py\n"
    "  --ram BYTES      RAM for the outer heap, from which the heap grows; default\n"
    "                   0x70000, the board's, or more when --heap and --pystack need it\n"
    "  --heap BYTES     the first heap area; default 8192\n"
    "  --pystack BYTES  the frame stack; default 2048\n"
    "  --clock KIND     the uptime: 'real' (default) or 'virtual' (time jumps to the\n"
    "                   next deadline while the program waits)\n"
    "  --attach SPEC    attach a device model to a bus, as for the board (repeatable)\n"
    "  --bus-vcd FILE   record the I2C and SPI traffic into FILE, as for the board\n"
    "  --bus-report     at the end, print on standard error what the buses carried and\n"
    "                   their bus time at their clock rates\n"
    "  --heap-report    at the end, print on standard error the most bytes the heap's\n"
    "                   areas held at once (its share of the RAM at its largest)\n"
    "  --audio-wav FILE record everything the I2S output plays into FILE (WAV)\n"
    "  --display-png FILE\n"
    "                   keep FILE a PNG of the first panel's image, as for the board\n"
    "  --help           this text\n"
    "Sizes are decimal or 0x hex.  Standard input or output that is a pipe or file is\n"
    "a byte stream: lines end with LF, input() reads up to a LF and raises EOFError\n"
    "at the end of the input.  A terminal is the board's console (keys, CTRL-C).\n";

// fmt goes to fprintf with exactly one string argument, so it must contain exactly one %s.
// Messages with nothing to insert end in "%s" and pass "". The function does not return, which
// lets callers use a value straight after their check.
[[noreturn]] void bad_usage(const char *fmt, const char *arg) {
    fprintf(stderr, "tarnwick: ");
    fprintf(stderr, fmt, arg);
    fprintf(stderr, " (try --help)\n");
    exit(2);
}

// A sign is refused up front because strtoull would accept "-1" and wrap it to a huge number. Base
// 0 takes decimal, 0x hex and octal after a leading 0. Zero is accepted: it is valid for the
// board's --ram and for --flash-fail-after, and run_size_option refuses it for itself.
bool parse_size(const char *s, size_t *out) {
    if (*s == '\0' || *s == '-' || *s == '+') {
        return false;
    }
    char *end;
    errno = 0;
    unsigned long long v = strtoull(s, &end, 0);
    if (errno != 0 || *end != '\0' || v > MAX_RAM) {
        return false;
    }
    *out = (size_t)v;
    return true;
}

// Each prefix that ends at a slash or at the end of the path is made in turn: "a/b" makes "a",
// then "a/b". The leading slash of an absolute path gives an empty prefix, which is skipped.
bool make_dirs(const std::string &path) {
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
                return false;
            }
        }
        if (i < path.size()) {
            part += path[i];
        }
    }
    // EEXIST was accepted above, but the existing entry may be a plain file. This last check makes
    // sure that the full path is a directory.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether this process is a run-once board (its exit status is the program's).
bool g_once = false;

// SIGTERM and SIGHUP end the board cleanly: the flash image is synced and
// released, and the terminal restored.  A run-once board stopped this way
// did not finish its program, so it must not report success.
void on_terminate(int sig) {
    // This is the same clean-up as at the end of main(), in the same order. _exit then leaves
    // without running atexit handlers or static destructors, which do not belong in a signal
    // handler. For a run-once board SIGTERM (15) gives 143 and SIGHUP (1) gives 129.
    sim_display_png_finish_from_signal();
    sim_vcd_flush();
    sim_board_flash_close();
    sim_console_restore();
    _exit(g_once ? 128 + sig : 0);
}

// --clock real|virtual (also --clock=KIND); true when argv[*i] was it.
bool parse_clock_option(int argc, char **argv, int *i) {
    const char *a = argv[*i];
    const char *v;
    if (strcmp(a, "--clock") == 0) {
        if (*i + 1 >= argc) {
            bad_usage("option '%s' needs a value (real or virtual)", a);
        }
        // *i moves onto the value, and the caller's own ++i then moves past it. The other option
        // helpers work the same way.
        v = argv[++*i];
    } else if (strncmp(a, "--clock=", 8) == 0) {
        v = a + 8;
    } else {
        return false;
    }
    if (strcmp(v, "virtual") == 0) {
        // The clock is switched while the command line is still being read, before the RAM, the
        // devices or the main thread exist.
        sim_clock_use_virtual();
    } else if (strcmp(v, "real") != 0) {
        bad_usage("bad value for --clock: '%s' (real or virtual)", v);
    }
    return true;
}

// The reset button: SIGUSR1, taken by a thread of its own with sigwait (the
// signal is blocked everywhere else), so the reset runs outside any signal
// handler and may log and re-execute like a firmware-requested reset.
void *reset_button_thread(void *) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    int sig = 0;
    // sigwait returns nonzero on an error, so the wait is repeated until a signal has really been
    // taken. Only one press is ever handled, as the thread goes on to reboot.
    while (sigwait(&set, &sig) != 0) {
    }
    printk("board: reset button pressed\n");
    sys_reboot(SYS_REBOOT_WARM);
}

// Blocks SIGUSR1 in this thread (and so in every thread made after it) and
// starts the thread that waits for it.
bool start_reset_button() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    // The mask has to be set before pthread_create, because a new thread inherits it. For the same
    // reason this function must run before other threads are started: one with SIGUSR1 unblocked
    // could receive the signal, whose default action ends the process. A press that comes before
    // the waiting thread is ready stays pending until sigwait takes it.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        return false;
    }
    pthread_t t;
    int rc = pthread_create(&t, nullptr, reset_button_thread, nullptr);
    if (rc != 0) {
        // pthread_create returns its error instead of setting errno. It is copied there so that
        // main() can print it with strerror, as it does for a failed pthread_sigmask.
        errno = rc;
        return false;
    }
    // Nobody joins this thread.
    pthread_detach(t);
    return true;
}

// `tarnwick run`: what the main thread is given.
tarnwick_run_t run_request;

// sim_run_main_thread is given a function without arguments, so the request travels through
// run_request, which run_main must fill in first.
int run_entry() { return tarnwick_run_file(&run_request); }

// The whole file in a fresh malloc block (NULL and a message on failure).
char *read_host_file(const char *path, size_t *len) {
    // The caller frees the block. No terminating NUL is added, so the length in *len is the only
    // end mark. An empty file gives a valid block and length 0, not a failure.
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        fprintf(stderr, "tarnwick: cannot open '%s': %s\n", path, strerror(errno));
        return nullptr;
    }
    // The buffer doubles whenever a read fills it, and a short read ends the loop. A file of
    // exactly 4096 bytes fills the first buffer, grows it to 8192, reads nothing more and stops
    // with n at 4096.
    size_t cap = 4096, n = 0;
    char *buf = (char *)malloc(cap);
    while (buf != nullptr) {
        n += fread(buf + n, 1, cap - n, f);
        if (n < cap) {
            break;
        }
        char *bigger = (char *)realloc(buf, cap * 2);
        // A failed realloc leaves the old block allocated, so it is freed here. Setting buf to
        // null then marks the failure for the check after the loop.
        if (bigger == nullptr) {
            free(buf);
            buf = nullptr;
            break;
        }
        buf = bigger;
        cap *= 2;
    }
    // A short read can mean an error as well as the end of the file. ferror tells them apart, and
    // has to be asked before fclose.
    bool failed = buf == nullptr || ferror(f);
    fclose(f);
    if (failed) {
        free(buf);
        fprintf(stderr, "tarnwick: cannot read '%s'\n", path);
        return nullptr;
    }
    *len = n;
    return buf;
}

// The folder that holds path ("." for a bare name).
std::string folder_of(const char *path) {
    // "a/b.py" gives "a" and "b.py" gives ".". For "/b.py" the only slash is the first character;
    // it is handled separately below, because cutting before it would leave an empty name.
    const char *slash = strrchr(path, '/');
    if (slash == nullptr) {
        return ".";
    }
    if (slash == path) {
        return "/";
    }
    return std::string(path, (size_t)(slash - path));
}

// Room the outer heap keeps beyond the first heap area and the frame stack
// when --ram is not given and they outgrow the board's RAM: for the heap's
// growth and the run's other blocks.
constexpr size_t RUN_RAM_SLACK = 64u << 10;

// The value of option argv[*i] (given as "--name VALUE" or "--name=VALUE"),
// a positive size; *i moves past what it took.
size_t run_size_option(int argc, char **argv, int *i, const char *name) {
    // The caller must already have matched argv[*i] with is_option for this name, so a[n] is
    // either the end of the string or the '='.
    const char *a = argv[*i];
    size_t n = strlen(name);
    const char *v = a[n] == '=' ? a + n + 1 : nullptr;
    if (v == nullptr) {
        if (*i + 1 >= argc) {
            bad_usage("option '%s' needs a value", name);
        }
        v = argv[++*i];
    }
    size_t size = 0;
    // Zero is refused because run_main uses 0 for "not given".
    if (!parse_size(v, &size) || size == 0) {
        fprintf(stderr, "tarnwick: bad value for %s: '%s' (a size in bytes from 1 to %u; try --help)\n", name, v,
                (unsigned)MAX_RAM);
        exit(2);
    }
    return size;
}

// --attach SPEC (also --attach=SPEC); true when argv[*i] was it.
bool parse_attach_option(int argc, char **argv, int *i, std::vector<std::string> *specs) {
    // Specs are collected in command-line order and attached later by attach_all, so a bad device
    // is reported only after all the options have been read.
    const char *a = argv[*i];
    if (strcmp(a, "--attach") == 0) {
        if (*i + 1 >= argc) {
            bad_usage("option '%s' needs a device (MODEL[:PARAMS]@BUS:WIRING)", a);
        }
        specs->push_back(argv[++*i]);
        return true;
    }
    if (strncmp(a, "--attach=", 9) == 0) {
        specs->push_back(a + 9);
        return true;
    }
    return false;
}

// --bus-vcd FILE (also --bus-vcd=FILE); true when argv[*i] was it.
bool parse_bus_vcd_option(int argc, char **argv, int *i, const char **path) {
    const char *a = argv[*i];
    // An empty file name is refused in both spellings. The path that is returned points into argv,
    // so nothing has to free it.
    if (strcmp(a, "--bus-vcd") == 0) {
        if (*i + 1 >= argc || argv[*i + 1][0] == '\0') {
            bad_usage("option '%s' needs a file", a);
        }
        *path = argv[++*i];
        return true;
    }
    if (strncmp(a, "--bus-vcd=", 10) == 0) {
        *path = a + 10;
        if (**path == '\0') {
            bad_usage("option '%s' needs a file", "--bus-vcd");
        }
        return true;
    }
    return false;
}

// Attaches every device; a refused one ends the process before anything ran.
void attach_all(const std::vector<std::string> &specs) {
    // Devices go on in command-line order. When two of them claim the same address or chip select,
    // the later one is refused.
    for (const std::string &spec : specs) {
        std::string error;
        if (!sim_attach(spec, &error)) {
            fprintf(stderr, "tarnwick: cannot attach '%s': %s\n", spec.c_str(), error.c_str());
            exit(2);
        }
    }
}

// The name must be followed by the end of the string or by '='. "--heap" therefore does not match
// "--heap-report", whose next character is '-'.
bool is_option(const char *a, const char *name) {
    size_t n = strlen(name);
    return strncmp(a, name, n) == 0 && (a[n] == '\0' || a[n] == '=');
}

// --display-png FILE (also --display-png=FILE); true when argv[*i] was it.
bool parse_display_png_option(int argc, char **argv, int *i, const char **path) {
    // "--display-png" is 13 characters long, so a[13] is the '=' or the end of the string, and a +
    // 14 is the text after the '='. The similar indexes for other options below also come from the
    // name's length.
    const char *a = argv[*i];
    if (!is_option(a, "--display-png")) {
        return false;
    }
    *path = a[13] == '=' ? a + 14 : (*i + 1 < argc ? argv[++*i] : nullptr);
    if (*path == nullptr || **path == '\0') {
        bad_usage("option '%s' needs a file", "--display-png");
    }
    return true;
}

// Runs one program: read the options, settle and map the RAM, load the source, open the folder,
// attach the devices, run, then tear down and report. Refusals before the program starts end with
// status 2; after that the status is the one sim_run_main_thread returns.
int run_main(int argc, char **argv) {
    // 0 means that the option was not given. It is passed on as 0 for heap and pystack, and
    // replaced below for ram.
    size_t ram = 0, heap = 0, pystack = 0;
    bool heap_report = false;
    const char *root = nullptr;
    std::vector<std::string> attach;
    const char *bus_vcd = nullptr;
    const char *display_png = nullptr;
    bool bus_report = false;
    int i = 2;
    // Reading starts at 2, after "run", and stops at the first argument that is not an option, so
    // options meant for the program are not taken here. A lone "-" is not an option and counts as
    // the file.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        const char *a = argv[i];
        // Each helper returns false without moving i when the option is not its own, so the chain
        // tries them one after the other. One that matches may have moved i onto its value.
        if (parse_clock_option(argc, argv, &i) || parse_attach_option(argc, argv, &i, &attach) ||
            parse_bus_vcd_option(argc, argv, &i, &bus_vcd) || parse_display_png_option(argc, argv, &i, &display_png)) {
            continue;
        } else if (strcmp(a, "--bus-report") == 0) {
            bus_report = true;
        } else if (strcmp(a, "--") == 0) {
            // break skips the loop's own ++i, so "--" has to be stepped over here; otherwise it
            // would be taken as the file.
            ++i;
            break;
        } else if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            fputs(run_usage, stdout);
            return 0;
        } else if (strcmp(a, "--heap-report") == 0) {
            heap_report = true;
        } else if (is_option(a, "--root")) {
            root = a[6] == '=' ? a + 7 : (i + 1 < argc ? argv[++i] : nullptr);
            if (root == nullptr || *root == '\0') {
                bad_usage("option '%s' needs a folder", "--root");
            }
        } else if (is_option(a, "--audio-wav")) {
            const char *wav = a[11] == '=' ? a + 12 : (i + 1 < argc ? argv[++i] : nullptr);
            if (wav == nullptr || *wav == '\0') {
                bad_usage("option '%s' needs a file", "--audio-wav");
            }
            // The recording is started as soon as the option is read, while --bus-vcd and
            // --display-png only note their path and start after the devices are attached.
            if (!sim_wav_start(wav)) {
                return 2;
            }
        } else if (is_option(a, "--ram")) {
            ram = run_size_option(argc, argv, &i, "--ram");
        } else if (is_option(a, "--heap")) {
            heap = run_size_option(argc, argv, &i, "--heap");
        } else if (is_option(a, "--pystack")) {
            pystack = run_size_option(argc, argv, &i, "--pystack");
        } else {
            bad_usage("unknown option '%s' (options go before the file)", a);
        }
    }
    if (i >= argc) {
        bad_usage("run needs a file%s", "");
    }

    // The outer heap must hold the frame stack and the first heap area as
    // its allocator places them, with their block headers and size classes.
    size_t need = tarnwick_run_ram_needed(heap, pystack);
    // These are only for the messages below. The request keeps the raw 0 for a size that was not
    // given.
    size_t heap_shown = heap != 0 ? heap : 8192, pystack_shown = pystack != 0 ? pystack : 2048;
    // A need of 0 is treated like one that is too large. From here on need is between 1 and
    // MAX_RAM.
    if (need == 0 || need > MAX_RAM) {
        fprintf(stderr,
                "tarnwick: a heap of %zu bytes and a frame stack of %zu bytes cannot be had: the RAM holds at most "
                "%zu bytes\n",
                heap_shown, pystack_shown, MAX_RAM);
        return 2;
    }
    // A size the user gave is never raised quietly; the message names the smallest one that would
    // do.
    if (ram != 0 && ram < need) {
        fprintf(stderr,
                "tarnwick: --ram %zu is too small for a heap of %zu bytes and a frame stack of %zu bytes: they need "
                "--ram %zu or more\n",
                ram, heap_shown, pystack_shown, need);
        return 2;
    }
    if (ram == 0) {
        ram = DEFAULT_RAM;
        if (need > ram) {
            // When need is 500000, above the default 458752, the RAM becomes 500000 + 65536 =
            // 565536. Near the limit the slack is cut short at MAX_RAM, which still covers need
            // because of the check above.
            ram = need + RUN_RAM_SLACK < MAX_RAM ? need + RUN_RAM_SLACK : MAX_RAM;
        }
    }
    if (!sim_ram_map(ram)) {
        fprintf(stderr, "tarnwick: cannot map %zu bytes of RAM at the board's address\n", ram);
        return 2;
    }

    // The program as named on the host; the folder is all it sees afterwards.
    size_t source_len = 0;
    char *source = read_host_file(argv[i], &source_len);
    if (source == nullptr) {
        return 2; // nothing ran
    }
    // The source was read through its host path before the folder is opened, so FILE.py may lie
    // outside --root. The program itself sees only the folder.
    std::string folder = root != nullptr ? std::string(root) : folder_of(argv[i]);
    if (!host_dir_vfs_open(folder.c_str())) {
        fprintf(stderr, "tarnwick: cannot use the folder '%s': %s\n", folder.c_str(), strerror(errno));
        free(source);
        return 2;
    }

    attach_all(attach);
    // From the moment the source is read, the error returns in this function free it first.
    if (bus_vcd != nullptr && !sim_bus_vcd_start(bus_vcd)) {
        free(source);
        return 2;
    }
    if (display_png != nullptr && !sim_display_png_start(display_png)) {
        free(source);
        return 2;
    }
    run_request.path = argv[i];
    // The request only borrows the source. It must stay allocated until sim_run_main_thread
    // returns, so it is freed at the very end.
    run_request.source = source;
    run_request.source_len = source_len;
    run_request.root_fs = host_dir_vfs_obj();
    // The program's arguments begin with the file itself. For "tarnwick run --heap 16384 a.py x
    // y", argc is 7 and i is 4, so the program gets three: a.py, x and y.
    run_request.argc = argc - i;
    run_request.argv = argv + i;
    run_request.heap_bytes = heap;
    run_request.pystack_bytes = pystack;
    // The three streams are judged separately, so output can go to a pipe while input is still a
    // terminal.
    run_request.input_is_stream = !isatty(STDIN_FILENO);
    run_request.output_is_stream = !isatty(STDOUT_FILENO);
    run_request.error_is_stream = !isatty(STDERR_FILENO);

    // With SIGPIPE ignored, writing to a closed pipe or socket fails with EPIPE instead of killing
    // the process.
    signal(SIGPIPE, SIG_IGN);
    // The console is told what kind of input it has before it is started.
    sim_console_host_run(run_request.input_is_stream);
    sim_console_start(sim_console_kind::terminal, nullptr);
    int rc = sim_run_main_thread(run_entry);
    sim_display_png_finish();
    // The terminal is restored before the reports, so that they are printed in its normal mode.
    sim_console_restore();
    if (bus_report) {
        sim_bus_report(stderr);
    }
    if (heap_report) {
        fprintf(stderr, "tarnwick: heap peak %zu bytes\n", gc_peak_pool_bytes());
    }
    free(source);
    return rc;
}

} // namespace

// The first argument can choose the run or radio-broker form, which return from here without
// touching a state directory; anything else boots the board. The board's options are all read
// before anything is created, so a usage error leaves no directory behind. Then the parts are set
// up in an order that matters, the firmware runs on its own thread, and what was opened is closed
// again.
int main(int argc, char **argv) {
    if (argc >= 2 && strcmp(argv[1], "run") == 0) {
        return run_main(argc, argv);
    }
    if (argc >= 2 && strcmp(argv[1], "radio-broker") == 0) {
        if (argc != 3 || argv[2][0] == '\0') {
            bad_usage("radio-broker needs one socket path%s", "");
        }
        return sim_radio_broker_main(argv[2]);
    }
    const char *dir = "tarnwick-board";
    size_t ram = DEFAULT_RAM;
    sim_console_kind console = sim_console_kind::terminal;
    bool once = false;
    // -1 means not given, because 0 is a valid count: a chip that is dead from the start.
    long flash_fail_after = -1;
    const char *vcd = nullptr;
    const char *bus_vcd = nullptr;
    std::vector<std::string> attach;
    const char *wav = nullptr;
    const char *display_png = nullptr;
    const char *radio = nullptr;
    const char *btsnoop = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            fputs(usage, stdout);
            return 0;
        } else if (strcmp(a, "--once") == 0) {
            // The flag is kept twice: the local one goes to the supervisor, and g_once is what the
            // signal handler can see.
            once = g_once = true;
        } else if (parse_clock_option(argc, argv, &i) || parse_attach_option(argc, argv, &i, &attach) ||
                   parse_bus_vcd_option(argc, argv, &i, &bus_vcd) ||
                   parse_display_png_option(argc, argv, &i, &display_png)) {
            continue;
        } else if (strcmp(a, "--console") == 0 || strncmp(a, "--console=", 10) == 0) {
            const char *v = a[9] == '=' ? a + 10 : nullptr;
            if (v == nullptr) {
                if (i + 1 >= argc) {
                    bad_usage("option '%s' needs a value (pty or terminal)", a);
                }
                v = argv[++i];
            }
            if (strcmp(v, "pty") == 0) {
                console = sim_console_kind::pty;
            } else if (strcmp(v, "terminal") == 0) {
                console = sim_console_kind::terminal;
            } else {
                bad_usage("bad value for --console: '%s' (pty or terminal)", v);
            }
        } else if (strcmp(a, "--flash-fail-after") == 0) {
            if (i + 1 >= argc) {
                bad_usage("option '%s' needs a value", a);
            }
            const char *v = argv[++i];
            size_t n;
            // The accepted maximum is MAX_RAM, so the count fits both the long here and the
            // uint32_t it is cast to later.
            if (!parse_size(v, &n)) {
                bad_usage("bad value for --flash-fail-after: '%s'", v);
            }
            flash_fail_after = (long)n;
        } else if (strcmp(a, "--vcd") == 0 || strncmp(a, "--vcd=", 6) == 0) {
            vcd = a[5] == '=' ? a + 6 : nullptr;
            if (vcd == nullptr) {
                if (i + 1 >= argc) {
                    bad_usage("option '%s' needs a file", a);
                }
                vcd = argv[++i];
            }
            if (*vcd == '\0') {
                bad_usage("option '--vcd' needs a file%s", "");
            }
        } else if (is_option(a, "--audio-wav")) {
            wav = a[11] == '=' ? a + 12 : (i + 1 < argc ? argv[++i] : nullptr);
            if (wav == nullptr || *wav == '\0') {
                bad_usage("option '%s' needs a file", "--audio-wav");
            }
        } else if (is_option(a, "--radio")) {
            radio = a[7] == '=' ? a + 8 : (i + 1 < argc ? argv[++i] : nullptr);
            if (radio == nullptr || *radio == '\0') {
                bad_usage("option '%s' needs a socket path", "--radio");
            }
        } else if (is_option(a, "--btsnoop")) {
            btsnoop = a[9] == '=' ? a + 10 : (i + 1 < argc ? argv[++i] : nullptr);
            if (btsnoop == nullptr || *btsnoop == '\0') {
                bad_usage("option '%s' needs a file", "--btsnoop");
            }
        } else if (strcmp(a, "--dir") == 0 || strcmp(a, "--ram") == 0) {
            if (i + 1 >= argc) {
                bad_usage("option '%s' needs a value", a);
            }
            const char *v = argv[++i];
            // Only --dir and --ram reach this branch, so the first letter after the dashes tells
            // them apart.
            if (a[2] == 'd') {
                if (*v == '\0') {
                    bad_usage("option '--dir' needs a directory%s", "");
                }
                dir = v;
            } else if (!parse_size(v, &ram)) {
                bad_usage("bad value for --ram: '%s'", v);
            }
        } else if (strncmp(a, "--dir=", 6) == 0) {
            dir = a + 6;
            if (*dir == '\0') {
                bad_usage("option '--dir' needs a directory%s", "");
            }
        } else if (strncmp(a, "--ram=", 6) == 0) {
            if (!parse_size(a + 6, &ram)) {
                bad_usage("bad value for --ram: '%s'", a + 6);
            }
        } else {
            bad_usage("unknown option '%s'", a);
        }
    }

    // On failure errno may come from mkdir or from the final stat. Setup failures from here on
    // return 1, unlike usage errors and refused devices, which exit with 2.
    if (!make_dirs(dir)) {
        fprintf(stderr, "tarnwick: cannot create the state directory '%s': %s\n", dir, strerror(errno));
        return 1;
    }
    // The directory has to be set before sim_state_path is asked for the log's path. The log is
    // opened next, so that the messages that follow can reach it.
    sim_set_state_dir(dir);
    sim_log_open(sim_state_path("tarnwick.log").c_str());
    // The arguments are kept for a reset, which runs the program again in place and so reads the
    // same options and attaches the same devices anew.
    sim_reboot_set_argv(argc, argv);
    // This comes before the recorders, the radio, the control socket and the console are started,
    // so that threads made later inherit the blocked SIGUSR1. A failure is only reported: the
    // board can run without the button.
    if (!start_reset_button()) {
        fprintf(stderr, "tarnwick: the reset button (SIGUSR1) is not available: %s\n", strerror(errno));
    }
    printk("board: state directory %s, RAM %u bytes\n", dir, (unsigned)ram);

    // No RAM at all is allowed: the outer heap then has no region, as when
    // the firmware's static data fills the chip.
    if (ram != 0 && !sim_ram_map(ram)) {
        fprintf(stderr, "tarnwick: cannot map %u bytes of RAM at the board's address\n", (unsigned)ram);
        return 1;
    }
    // A second board on the same state directory would run on blank flash and lose whatever the
    // user does there: refuse to start instead.
    if (sim_board_flash_open() == NorFlash::OpenStatus::kLocked) {
        // Only kLocked stops the start; any other status lets the board go on.
        fprintf(stderr, "tarnwick: %s; not starting\n", sim_board_flash().open_message().c_str());
        return 1;
    }
    // The limit is set after the flash was opened, so the count starts with the operations that
    // follow this point.
    if (flash_fail_after >= 0) {
        sim_board_flash().cut_power_after((uint32_t)flash_fail_after);
    }

    // The flash is open now, so from here on each failure that returns has to close it first.
    if (vcd != nullptr && !sim_vcd_start(vcd)) {
        sim_board_flash_close();
        return 1;
    }
    if (wav != nullptr && !sim_wav_start(wav)) {
        sim_board_flash_close();
        return 1;
    }
    if (btsnoop != nullptr && !sim_btsnoop_start(btsnoop)) {
        sim_board_flash_close();
        return 1;
    }
    // Without the radio the board still runs, as one whose antenna is off.
    if (radio != nullptr) {
        sim_radio_join(radio, sim_state_dir());
    }
    // Tools and tests may still use the console without it.
    sim_control_start(sim_state_dir());

    // The handler closes the flash and restores the terminal, so it is installed after the flash
    // is open and before the console starts. A signal in between finds it ready.
    signal(SIGTERM, on_terminate);
    signal(SIGHUP, on_terminate);
    signal(SIGPIPE, SIG_IGN);
    if (!sim_console_start(console, sim_state_dir())) {
        sim_board_flash_close();
        return 1;
    }

    // Devices are attached before the firmware's thread starts, so the program finds them on the
    // buses from its first access.
    attach_all(attach);
    if (bus_vcd != nullptr && !sim_bus_vcd_start(bus_vcd)) {
        sim_board_flash_close();
        return 1;
    }
    if (display_png != nullptr && !sim_display_png_start(display_png)) {
        sim_board_flash_close();
        return 1;
    }
    sim_usb_host_init(sim_state_dir());
    sim_board_uart_open(sim_state_dir());
    // The supervisor must know about run-once before the firmware starts on the next line.
    supervisor_set_run_once(once);
    int rc = sim_run_main_thread(zephyr_app_main);
    // The PNG and the pin recording are finished once the firmware has returned, then the flash is
    // closed and the terminal restored, as in on_terminate.
    sim_display_png_finish();
    sim_vcd_flush();
    sim_board_flash_close();
    sim_console_restore();
    // These messages only explain why nothing ran; the exit status is rc either way. Safe mode is
    // tested first, so it is named as the reason rather than a missing program file. They come
    // after the console is restored, so they reach a normal terminal.
    if (once) {
        supervisor_once_result_t r = supervisor_once_result();
        if (r.safe_mode != 0) {
            fprintf(stderr, "tarnwick: the board is in safe mode (reason %d): nothing ran\n", (int)r.safe_mode);
        } else if (!r.ran) {
            fprintf(stderr, "tarnwick: no program file on the drive (code.py, main.py, ...): nothing ran\n");
        }
    }
    return rc;
}
