// The background-callback queue: a doubly linked list of caller-owned
// records, queued from any context and run on the main thread.
//
// Invariant: the links and background_prevention_count change only with
// interrupts masked; a record is queued when its prev is set or it is the
// head, and a record taken off the queue has both links cleared before its
// callback runs, so it may queue itself again.  The mask is never held while
// a callback runs.
#include "supervisor/shared/background_callback.h"

#include "py/gc.h"
#include "supervisor/port.h"

static background_callback_t *callback_head = nullptr;
static background_callback_t *callback_tail = nullptr;
static uint32_t background_prevention_count = 0;

// Called from the idle port hook before every run; nothing to do here.
static void port_background_task() {}

// Links cb after the tail unless it is queued already; the mask is held.
static bool enqueue_masked(background_callback_t *cb) {
    if (cb->prev != nullptr || callback_head == cb) {
        return false;
    }
    cb->next = nullptr;
    cb->prev = callback_tail;
    if (callback_tail != nullptr) {
        callback_tail->next = cb;
    } else {
        callback_head = cb;
    }
    callback_tail = cb;
    return true;
}

void background_callback_add_core(background_callback_t *cb) {
    unsigned key = port_irq_lock();
    bool queued = enqueue_masked(cb);
    port_irq_unlock(key);
    if (queued) {
        port_wake_main_task();
    }
}

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    // Under the mask, so the main thread never copies a half-set pair.
    unsigned key = port_irq_lock();
    cb->fun = fun;
    cb->data = data;
    bool queued = enqueue_masked(cb);
    port_irq_unlock(key);
    if (queued) {
        port_wake_main_task();
    }
}

void background_callback_run_all() {
    port_background_task();
    // The interpreter calls this at every jump: an empty queue costs no mask.
    if (__atomic_load_n(&callback_head, __ATOMIC_ACQUIRE) == nullptr) {
        return;
    }
    unsigned key = port_irq_lock();
    if (background_prevention_count != 0) {
        port_irq_unlock(key);
        return;
    }
    background_prevention_count = 1;
    background_callback_t *cb = callback_head;
    callback_head = callback_tail = nullptr;
    while (cb != nullptr) {
        background_callback_t *next = cb->next;
        cb->next = cb->prev = nullptr;
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        port_irq_unlock(key);
        if (fun != nullptr) {
            fun(data);
        }
        key = port_irq_lock();
        cb = next;
    }
    --background_prevention_count;
    port_irq_unlock(key);
}

void background_callback_prevent() {
    unsigned key = port_irq_lock();
    ++background_prevention_count;
    port_irq_unlock(key);
}

void background_callback_allow() {
    unsigned key = port_irq_lock();
    if (background_prevention_count > 0) {
        --background_prevention_count;
    }
    port_irq_unlock(key);
}

bool background_callback_pending() { return __atomic_load_n(&callback_head, __ATOMIC_ACQUIRE) != nullptr; }

void background_callback_reset() {
    unsigned key = port_irq_lock();
    background_callback_t *kept_head = nullptr;
    background_callback_t *kept_tail = nullptr;
    for (background_callback_t *cb = callback_head; cb != nullptr;) {
        background_callback_t *next = cb->next;
        if (gc_ptr_on_heap(cb) || gc_ptr_on_heap(cb->data)) {
            cb->next = cb->prev = nullptr;
        } else {
            cb->prev = kept_tail;
            cb->next = nullptr;
            if (kept_tail != nullptr) {
                kept_tail->next = cb;
            } else {
                kept_head = cb;
            }
            kept_tail = cb;
        }
        cb = next;
    }
    callback_head = kept_head;
    callback_tail = kept_tail;
    background_prevention_count = 0;
    port_irq_unlock(key);
}

// A queued record may itself be on the heap, or carry heap data: both stay
// alive until it has run.
void background_callback_gc_collect() {
    unsigned key = port_irq_lock();
    for (background_callback_t *cb = callback_head; cb != nullptr; cb = cb->next) {
        gc_collect_ptr(cb);
        gc_collect_ptr(cb->data);
    }
    port_irq_unlock(key);
}
