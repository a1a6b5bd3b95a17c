// Work queued from any context and run on the main thread between byte codes.
#pragma once

struct background_callback_t;
typedef void (*background_callback_fun)(void *data);

struct background_callback_t {
    background_callback_fun fun;
    void *data;
    background_callback_t *next;
    background_callback_t *prev;
};

void background_callback_add(background_callback_t *cb, background_callback_fun fun, void *data);
void background_callback_run_all();
void background_callback_reset();
