// heap_bench: the cost of the garbage-collected heap and of dict probing,
// measured on the firmware's own code (build it in Release).  Prints one
// "name value unit" line per figure; run_heap_bench.py pairs each with the
// same work done by heap_bench.py under CPython and prints the ratios.
//
// Figures:
//   collect_64k_us / collect_256k_us  one gc_collect() of a first area of that
//       size holding a chain of 16-byte tuples (prev, i) filling 90% of its
//       blocks, minus one collect of the same area empty
//   collect_list_32k_us  one gc_collect() of a linked list of 32000 nodes, each a tuple
//       (leaf, next) whose leaf is a 1-tuple: the shape that outgrows a fixed mark stack,
//       minus one collect of the same heap empty
//   alloc_per_s   m_malloc of 16..48 bytes, a ring of 256 kept alive and the
//       oldest dropped, on a 64 KB area (collections included)
//   dict_lookup_ns  ov_map_lookup of 1000 str-object keys in a dict, per lookup
//   dict_probes_per_lookup  slots examined per successful lookup of those keys,
//       counted from the table itself (start slot hash % alloc, linear probing)
//   dict_qstr_*   the same with the keys interned
//
// Invariant: every object the bench keeps is reachable from a root word of
// the interpreter state, so a collection frees exactly the dropped ones.
#include <time.h>

#include <cstdio>
#include <cstring>

#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/state.h"
#include "sim/zephyr/linker.h"
#include "tools/cross_vm.h"

namespace {

constexpr size_t kPystackBytes = 2048;
bool vm_live = false;

double now_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// A fresh interpreter state with a first area of heap_bytes.
void vm_stop() {
    if (vm_live) {
        cross_vm_deinit();
        vm_live = false;
    }
}

bool vm_start(size_t heap_bytes) {
    vm_stop();
    vm_live = cross_vm_init({heap_bytes, kPystackBytes});
    if (!vm_live) {
        fprintf(stderr, "heap_bench: no room for a %zu-byte heap\n", heap_bytes);
    }
    return vm_live;
}

ov_obj_t &root(size_t i) { return ov_state_ctx.roots.readline_hist[i]; }

size_t heap_blocks() {
    gc_info_t info;
    gc_info(&info);
    return info.total / 16;
}

// Median of a few timings of one collection, in microseconds.
double time_collect(int reps) {
    double t[32];
    reps = reps > 32 ? 32 : reps;
    for (int r = 0; r < reps; ++r) {
        double t0 = now_s();
        gc_collect();
        t[r] = (now_s() - t0) * 1e6;
    }
    for (int i = 1; i < reps; ++i) { // insertion sort: reps is small
        for (int j = i; j > 0 && t[j] < t[j - 1]; --j) {
            double x = t[j];
            t[j] = t[j - 1];
            t[j - 1] = x;
        }
    }
    return t[reps / 2];
}

bool bench_collect(size_t heap_bytes, const char *name) {
    if (!vm_start(heap_bytes)) {
        return false;
    }
    ov_state_ctx.mem.gc_auto_collect_enabled = 0; // the chain is all live anyway
    gc_info_t before;
    gc_info(&before); // the interpreter's own start-up objects
    size_t n = heap_blocks() * 9 / 10;
    double empty_us = time_collect(15);
    ov_obj_t chain = ov_const_none;
    for (size_t i = 0; i < n; ++i) {
        ov_obj_t items[2] = {chain, ov_obj_new_small_int((ov_int_t)i)};
        chain = ov_obj_new_tuple(2, items);
        root(0) = chain;
    }
    chain = ov_const_none;
    double full_us = time_collect(15);
    gc_info_t info;
    gc_info(&info);
    if (info.used != before.used + n * 16 || ov_state_ctx.mem.area.next != nullptr) {
        fprintf(stderr, "heap_bench: the chain should fill %zu blocks of one area, uses %zu bytes\n", n, info.used);
        return false;
    }
    printf("%s_objects %zu count\n", name, n);
    printf("%s_us %.1f us\n", name, full_us - empty_us);
    vm_stop();
    return true;
}

bool bench_collect_list() {
    constexpr size_t kNodes = 32000;
    // 1 MB of nodes: more RAM than the board's, mapped before the interpreter starts.
    vm_stop();
    if (!sim_ram_map(16u << 20) || !vm_start(2 * 1024 * 1024)) {
        return false;
    }
    ov_state_ctx.mem.gc_auto_collect_enabled = 0;
    double empty_us = time_collect(15);
    ov_obj_t chain = ov_const_none;
    for (size_t i = 0; i < kNodes; ++i) {
        ov_obj_t value = ov_obj_new_small_int((ov_int_t)i);
        ov_obj_t items[2] = {ov_obj_new_tuple(1, &value), chain};
        chain = ov_obj_new_tuple(2, items);
        root(0) = chain;
    }
    chain = ov_const_none;
    double full_us = time_collect(15);
    printf("collect_list_32k_objects %zu count\n", 2 * kNodes);
    printf("collect_list_32k_us %.1f us\n", full_us - empty_us);
    vm_stop();
    return true;
}

bool bench_alloc() {
    if (!vm_start(64 * 1024)) {
        return false;
    }
    constexpr size_t kRing = 256;
    constexpr size_t kAllocs = 2000000;
    void **ring = (void **)m_malloc(kRing * sizeof(void *));
    root(0) = (ov_obj_t)ring;
    double t0 = now_s();
    for (size_t i = 0; i < kAllocs; ++i) {
        size_t bytes = 16 + (i % 3) * 16; // 16, 32, 48
        ring[i % kRing] = m_malloc(bytes);
    }
    double dt = now_s() - t0;
    if (ov_state_ctx.mem.area.next != nullptr) {
        fprintf(stderr, "heap_bench: the allocation loop should stay in one area\n");
        return false;
    }
    printf("alloc_per_s %.0f 1/s\n", kAllocs / dt);
    vm_stop();
    return true;
}

// Slots examined to find key: start at hash % alloc and walk forward.
size_t probes_for(const ov_map_t *m, ov_obj_t key) {
    size_t pos = ov_obj_str_get_hash(key) % m->alloc;
    size_t n = 1;
    while (m->table[pos].key != key) {
        pos = (pos + 1) % m->alloc;
        ++n;
    }
    return n;
}

// 1000 keys "key0".."key999" in a dict, as str objects (compared through
// equality) or as interned strings (compared by word): the probe count is
// the same, the cost of a probe is not.
bool bench_dict(bool interned) {
    if (!vm_start(256 * 1024)) {
        return false;
    }
    constexpr size_t kKeys = 1000;
    constexpr size_t kRounds = 200;
    const char *name = interned ? "dict_qstr" : "dict";
    ov_obj_t *keys = (ov_obj_t *)m_malloc(kKeys * sizeof(ov_obj_t));
    root(0) = (ov_obj_t)keys;
    ov_obj_t dict = ov_obj_new_dict(0);
    root(1) = dict;
    for (size_t i = 0; i < kKeys; ++i) {
        char text[16];
        int len = snprintf(text, sizeof(text), "key%zu", i);
        keys[i] = interned ? ov_obj_new_qstr(qstr_from_strn(text, (size_t)len)) : ov_obj_new_str(text, (size_t)len);
        ov_obj_dict_store(dict, keys[i], ov_obj_new_small_int((ov_int_t)i));
    }
    ov_map_t *m = ov_obj_dict_get_map(dict);
    size_t probes = 0;
    for (size_t i = 0; i < kKeys; ++i) {
        probes += probes_for(m, keys[i]);
    }
    size_t sum = 0;
    double t0 = now_s();
    for (size_t r = 0; r < kRounds; ++r) {
        for (size_t i = 0; i < kKeys; ++i) {
            sum += (size_t)ov_map_lookup(m, keys[i], OV_MAP_LOOKUP)->value;
        }
    }
    double dt = now_s() - t0;
    if (sum == 0) {
        return false;
    }
    printf("%s_capacity %zu slots\n", name, (size_t)m->alloc);
    printf("%s_probes_per_lookup %.1f slots\n", name, (double)probes / kKeys);
    printf("%s_lookup_ns %.1f ns\n", name, dt * 1e9 / (kRounds * kKeys));
    vm_stop();
    return true;
}

} // namespace

int main() {
    bool ok = bench_collect(64 * 1024, "collect_64k") && bench_collect(256 * 1024, "collect_256k") &&
              bench_collect_list() && bench_alloc() && bench_dict(false) && bench_dict(true);
    fflush(stdout);
    return ok ? 0 : 1;
}
