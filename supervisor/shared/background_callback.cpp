// The background-callback queue: callbacks added from any context run once,
// in order, on the main thread.  Invariant: a callback is on the queue at
// most once (adding it again while queued does nothing); the queue is
// changed only with interrupts masked.
#include "supervisor/shared/background_callback.h"

#include "py/gc.h"
#include "supervisor/port.h"

static background_callback_t *callback_head = nullptr;
static background_callback_t *callback_tail = nullptr;

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data) {
    unsigned key = port_irq_lock();
    if (cb->prev != nullptr || callback_head == cb) {
        port_irq_unlock(key);
        return;
    }
    cb->fun = fun;
    cb->data = data;
    cb->next = nullptr;
    cb->prev = callback_tail;
    if (callback_tail != nullptr) {
        callback_tail->next = cb;
    } else {
        callback_head = cb;
    }
    callback_tail = cb;
    port_irq_unlock(key);
    port_wake_main_task();
}

void background_callback_run_all() {
    // Called at every jump of the interpreter: an empty queue costs no lock.
    // (A callback added right after this look runs at the next call.)
    if (__atomic_load_n(&callback_head, __ATOMIC_RELAXED) == nullptr) {
        return;
    }
    unsigned key = port_irq_lock();
    background_callback_t *cb = callback_head;
    callback_head = callback_tail = nullptr;
    port_irq_unlock(key);
    while (cb != nullptr) {
        key = port_irq_lock();
        background_callback_t *next = cb->next;
        cb->next = cb->prev = nullptr;
        background_callback_fun fun = cb->fun;
        void *data = cb->data;
        port_irq_unlock(key);
        if (fun != nullptr) {
            fun(data);
        }
        cb = next;
    }
}

void background_callback_reset() {
    unsigned key = port_irq_lock();
    for (background_callback_t *cb = callback_head; cb != nullptr;) {
        background_callback_t *next = cb->next;
        cb->next = cb->prev = nullptr;
        cb = next;
    }
    callback_head = callback_tail = nullptr;
    port_irq_unlock(key);
}

// A queued callback may be a heap record, or carry heap data: keep both
// alive until it has run.
void background_callback_gc_collect() {
    unsigned key = port_irq_lock();
    for (background_callback_t *cb = callback_head; cb != nullptr; cb = cb->next) {
        gc_collect_ptr(cb);
        gc_collect_ptr(cb->data);
    }
    port_irq_unlock(key);
}
