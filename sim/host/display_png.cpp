// The --display-png writer thread.
#include "sim/host/display_png.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "sim/devices/panel_registry.h"
#include "sim/host/png_writer.h"

namespace {

// Carries panel frames to a PNG without making the drawing side wait: the frame listener only
// raises a flag, and one thread turns it into file writes. Start writes or probes the file before
// that thread exists; finish joins the thread, then writes the last image itself.
constexpr int kMinIntervalMs = 50;

// Guards g_pending and g_stop; it is not held during a file write, so on_frame never waits for the
// disk.
std::mutex g_mu;
std::condition_variable g_cv;
std::string g_path;
bool g_running = false, g_stop = false, g_pending = false;
std::thread g_thread;
std::mutex g_write_mu; // one file write at a time
bool g_warned = false;

void on_frame() {
    {
        std::lock_guard<std::mutex> g(g_mu);
        g_pending = true;
    }
    g_cv.notify_one();
}

// Writes the first panel's image; false when there was none or it failed.
bool write_now(bool blocking) {
    std::unique_lock<std::mutex> w(g_write_mu, std::defer_lock);
    if (blocking)
        w.lock();
    else if (!w.try_lock())
        return false;
    PanelImage img;
    if (blocking) {
        std::vector<PanelEntry> panels = panel_registry_list();
        if (panels.empty()) return false;
        img = panels[0].panel->image();
    } else {
        PanelEntry first;
        if (!panel_registry_try_first(&first) || !first.panel->try_image(&img)) return false;
    }
    std::string error;
    if (!png_write_image(g_path, img, &error)) {
        if (!g_warned) fprintf(stderr, "tarnwick: --display-png: %s\n", error.c_str());
        g_warned = true;
        return false;
    }
    return true;
}

void writer() {
    // Set one interval back so the first frame is written without delay.
    auto last = std::chrono::steady_clock::now() - std::chrono::milliseconds(kMinIntervalMs);
    std::unique_lock<std::mutex> g(g_mu);
    while (true) {
        g_cv.wait(g, [] { return g_pending || g_stop; });
        if (g_stop) return;
        // Frames that come while the interval runs are folded into one write.
        auto due = last + std::chrono::milliseconds(kMinIntervalMs);
        // Only g_stop ends this wait early. If a write ends at 100 ms, frames at 110 and 130 share
        // one write at 150.
        if (g_cv.wait_until(g, due, [] { return g_stop; })) return;
        // Cleared before the image is taken, so a frame completed during the write sets it again
        // and gets another pass.
        g_pending = false;
        g.unlock();
        write_now(true);
        last = std::chrono::steady_clock::now();
        g.lock();
    }
}

} // namespace

bool sim_display_png_start(const char *path) {
    g_path = path;
    // A panel may come later through the control socket; without one, the
    // path is only tried now, so a bad one shows at once.
    if (panel_registry_list().empty()) {
        bool existed = access(path, F_OK) == 0;
        // Append mode leaves an existing file's content alone; a file made only by this probe is
        // removed below.
        FILE *f = fopen(path, "ab");
        if (f == nullptr) {
            fprintf(stderr, "tarnwick: cannot write %s: %s\n", path, strerror(errno));
            return false;
        }
        fclose(f);
        if (!existed) unlink(path);
    } else if (!write_now(true)) {
        return false;
    }
    DisplayPanel::set_frame_listener(on_frame);
    g_running = true;
    // A frame arriving before the thread waits is not lost, since the wait checks g_pending first.
    g_thread = std::thread(writer);
    return true;
}

void sim_display_png_finish() {
    if (!g_running) return;
    {
        std::lock_guard<std::mutex> g(g_mu);
        g_stop = true;
    }
    g_cv.notify_one();
    // Joined with g_mu released, as the writer needs it to see g_stop; a frame it left pending is
    // covered by the write below.
    g_thread.join();
    g_running = false;
    DisplayPanel::set_frame_listener(nullptr);
    if (panel_registry_list().empty())
        fprintf(stderr, "tarnwick: --display-png: no panel was attached; %s not written\n", g_path.c_str());
    else
        write_now(true);
}

void sim_display_png_finish_from_signal() {
    if (g_running) write_now(false);
}
