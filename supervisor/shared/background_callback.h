// Work queued from any context (interrupts, driver threads) and run on the
// main thread whenever it waits: between byte codes, in delays, in the wait
// loop after a run.
//
// A record belongs to its owner (a static or a field of a driver object)
// and is reused; it is in the queue once or not at all.  Callbacks run in
// the order they were queued.
#pragma once

#include <cstdint>

struct background_callback_t;
typedef void (*background_callback_fun)(void *data);

struct background_callback_t {
    background_callback_fun fun; // called with data; null: nothing is called
    void *data;
    background_callback_t *next; // queue links; both null when not queued
    background_callback_t *prev; // (the head has a null prev too)
};

// Sets fun and data, then queues the record (nothing when already queued).
void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
// Queues a record whose fun and data are already set.
void background_callback_add_core(background_callback_t *cb);
// Runs everything queued so far (records queued meanwhile wait for the next
// call).  Returns at once when called from a callback or while prevented.
void background_callback_run_all();
// Nested: while prevented, background_callback_run_all runs nothing.
void background_callback_prevent();
void background_callback_allow();
// End of a run: drops the records that live on the interpreter heap or
// carry data there; the rest stay queued in order.
void background_callback_reset();
// Whether anything is queued.
bool background_callback_pending();
// Marks every queued record and its data for the collector.
void background_callback_gc_collect();
