// The audio lock: the feeder thread holds it while it pulls the source
// chain, and the interpreter takes it to change what a chain holds (a
// mixer voice's source), so a pull never sees a half-made change.  A
// recursive kernel mutex; never held where a raise can pass.
#include <zephyr/kernel.h>

#include "shared-module/audiocore/__init__.h"

static K_MUTEX_DEFINE(audio_lock);

void audiosample_lock() { k_mutex_lock(&audio_lock, K_FOREVER); }
void audiosample_unlock() { k_mutex_unlock(&audio_lock); }
