// The kernel's synchronisation objects: events, recursive mutexes,
// semaphores, message queues, poll signals and memory slabs.  All state
// lives in the caller's plain records and changes only under the kernel
// lock; every change that can end a wait notifies the kernel's condition
// variable.  Events hand their bits to each satisfied waiter at the moment
// of the post, so a bit that is set and cleared again before the waiter runs
// still ends its wait.
#include <string.h>

#include "sim/zephyr/errno.h"
#include "sim/zephyr/kernel.h"
#include "sim/zephyr/kernel_internal.h"
#include "sim/zephyr/printk.h"

using namespace zk;

namespace {

using Guard = std::lock_guard<std::mutex>;
using Lock = std::unique_lock<std::mutex>;

// ---- events ------------------------------------------------------------------------

// One thread waiting on an event; lives on the waiter's stack and is linked
// into k_event::waiters until satisfied or timed out.
struct EventWaiter {
    uint32_t mask; // bits asked for
    bool all;      // all of them, or any
    uint32_t got;  // the matching bits, once satisfied
    bool done;
    EventWaiter *next;
};

// Example with mask 0x6: events 0x2 passes an "any" wait because one wanted bit is set, but fails
// an "all" wait because 0x4 is missing.
bool satisfies(uint32_t events, uint32_t mask, bool all) {
    uint32_t m = events & mask;
    return all ? m == mask : m != 0;
}

// Called with the kernel lock held after the bits changed.
void deliver(k_event *ev) {
    // link holds the address of the pointer that leads to the current waiter, first the list head
    // and later some waiter's next, so unlinking is one store with no special case for the head.
    auto **link = reinterpret_cast<EventWaiter **>(&ev->waiters);
    bool woke = false;
    while (*link) {
        EventWaiter *w = *link;
        if (satisfies(ev->events, w->mask, w->all)) {
            // Only the waiter's copy is written; ev->events keeps its bits, so one post can
            // satisfy several waiters and each sees the same state.
            w->got = ev->events & w->mask;
            w->done = true;
            *link = w->next;
            woke = true;
        } else {
            // Advance only past a waiter that stays. After a removal *link already points to the
            // following one.
            link = &w->next;
        }
    }
    // The condition variable is shared by all kernel objects, so everyone is woken and each thread
    // rechecks its own predicate.
    if (woke) cv().notify_all();
}

// Replaces just the bits selected by mask and returns the bits from before. Example: before 0101,
// value 0010, mask 0011 keeps 0100, adds 0010 and stores 0110.
uint32_t change(k_event *ev, uint32_t value, uint32_t mask) {
    Guard g(lock());
    uint32_t before = ev->events;
    ev->events = (before & ~mask) | (value & mask);
    deliver(ev);
    return before;
}

uint32_t wait_event(k_event *ev, uint32_t events, bool reset, k_timeout_t timeout, bool all) {
    Lock lk(lock());
    // Clears every bit, not only those asked for, so the wait can end only through a later change.
    // The lock stays held until the waiter is linked, so no post can slip in between.
    if (reset) ev->events = 0;
    if (satisfies(ev->events, events, all)) return ev->events & events;
    Deadline d = deadline_of(timeout);
    // Leaves before linking w, as a caller that may not block has nothing to wait for; 0 means no
    // match.
    if (d.kind == Deadline::kNow || isr_depth() > 0) return 0;
    EventWaiter w{events, all, 0, false, static_cast<EventWaiter *>(ev->waiters)};
    ev->waiters = &w;
    IrqPark park;
    wait_until(lk, d, park, [&] { return w.done; });
    // On a timeout deliver() has not unlinked w. It must come out before the lock is dropped, or
    // the list would keep a pointer into a finished stack frame.
    if (!w.done) {
        for (auto **link = reinterpret_cast<EventWaiter **>(&ev->waiters); *link; link = &(*link)->next) {
            if (*link == &w) {
                *link = w.next;
                break;
            }
        }
    }
    uint32_t got = w.done ? w.got : 0;
    // The explicit order matters: park is declared after lk, so its destructor would run first and
    // retake the mask with the kernel lock still held.
    lk.unlock();
    park.restore();
    return got;
}

} // namespace

// Empties the waiter list without waking anyone, so no thread may be waiting on the event at this
// point.
void k_event_init(struct k_event *ev) {
    Guard g(lock());
    ev->events = 0;
    ev->waiters = nullptr;
}

// Value and mask are equal, so the bits are ORed in and the others stay.
uint32_t k_event_post(struct k_event *ev, uint32_t events) { return change(ev, events, events); }
// The full mask makes this a replacement: bits absent from events are cleared.
uint32_t k_event_set(struct k_event *ev, uint32_t events) { return change(ev, events, UINT32_MAX); }
uint32_t k_event_set_masked(struct k_event *ev, uint32_t events, uint32_t mask) { return change(ev, events, mask); }
uint32_t k_event_clear(struct k_event *ev, uint32_t events) { return change(ev, 0, events); }

uint32_t k_event_wait(struct k_event *ev, uint32_t events, bool reset, k_timeout_t timeout) {
    return wait_event(ev, events, reset, timeout, false);
}

uint32_t k_event_wait_all(struct k_event *ev, uint32_t events, bool reset, k_timeout_t timeout) {
    return wait_event(ev, events, reset, timeout, true);
}

uint32_t k_event_test(struct k_event *ev, uint32_t mask) {
    Guard g(lock());
    return ev->events & mask;
}

// ---- mutexes -------------------------------------------------------------------------

int k_mutex_init(struct k_mutex *m) {
    Guard g(lock());
    m->owner = nullptr;
    m->lock_count = 0;
    return 0;
}

int k_mutex_lock(struct k_mutex *m, k_timeout_t timeout) {
    k_tid_t self = k_current_get();
    Lock lk(lock());
    Deadline d = deadline_of(timeout);
    IrqPark park;
    // The predicate also accepts the current owner, so a nested lock succeeds at once and raises
    // lock_count from 1 to 2. wait_until returns with the kernel lock held, so no other thread can
    // claim the mutex before the owner is set.
    bool got = wait_until(lk, d, park, [&] { return m->owner == nullptr || m->owner == self; });
    if (got) {
        m->owner = self;
        ++m->lock_count;
    }
    lk.unlock();
    park.restore();
    if (got) return 0;
    // In interrupt context a nonzero timeout does not wait either, but it still reports -Z_EAGAIN.
    return d.kind == Deadline::kNow ? -Z_EBUSY : -Z_EAGAIN;
}

int k_mutex_unlock(struct k_mutex *m) {
    Guard g(lock());
    if (m->owner == nullptr) return -Z_EINVAL;
    if (m->owner != k_current_get()) return -Z_EPERM;
    // Inner unlocks just lower the count; the outermost one frees the mutex and wakes the waiters.
    if (--m->lock_count == 0) {
        m->owner = nullptr;
        cv().notify_all();
    }
    return 0;
}

// ---- semaphores -----------------------------------------------------------------------

int k_sem_init(struct k_sem *s, unsigned int initial, unsigned int limit) {
    // Checked before anything is written, so a rejected call leaves the record as it was.
    if (limit == 0 || initial > limit) return -Z_EINVAL;
    Guard g(lock());
    s->count = initial;
    s->limit = limit;
    return 0;
}

void k_sem_give(struct k_sem *s) {
    Guard g(lock());
    // The count saturates: with limit 1, two gives without a take between them leave 1.
    if (s->count < s->limit) ++s->count;
    cv().notify_all();
}

int k_sem_take(struct k_sem *s, k_timeout_t timeout) {
    Lock lk(lock());
    Deadline d = deadline_of(timeout);
    IrqPark park;
    bool got = wait_until(lk, d, park, [&] { return s->count > 0; });
    // Test and decrement share one hold of the lock, so of several woken threads only as many pass
    // as there are counts; the rest wait on.
    if (got) --s->count;
    lk.unlock();
    park.restore();
    if (got) return 0;
    return d.kind == Deadline::kNow ? -Z_EBUSY : -Z_EAGAIN;
}

// Wakes nobody: a lower count cannot satisfy a taker, so blocked threads keep waiting.
void k_sem_reset(struct k_sem *s) {
    Guard g(lock());
    s->count = 0;
}

unsigned int k_sem_count_get(struct k_sem *s) {
    Guard g(lock());
    return s->count;
}

// ---- message queues -----------------------------------------------------------------------

void k_msgq_init(struct k_msgq *q, char *buffer, size_t msg_size, uint32_t max_msgs) {
    // Messages live in the caller's buffer, which must hold msg_size * max_msgs bytes and outlive
    // the queue's use.
    Guard g(lock());
    q->buffer_start = buffer;
    q->msg_size = msg_size;
    q->max_msgs = max_msgs;
    q->used_msgs = 0;
    q->read_index = 0;
}

int k_msgq_put(struct k_msgq *q, const void *data, k_timeout_t timeout) {
    // Never blocks: the receive handlers put from interrupt context, where a
    // full queue means "drop and pause", not "wait".
    Guard g(lock());
    if (q->used_msgs >= q->max_msgs) return -Z_ENOMSG;
    // The free slot follows the newest message, wrapping round. With max_msgs 4, read_index 3 and
    // used_msgs 2, slots 3 and 0 are taken and (3 + 2) % 4 gives 1. The full check above also
    // keeps a zero max_msgs from reaching the modulo.
    uint32_t slot = (q->read_index + q->used_msgs) % q->max_msgs;
    memcpy(q->buffer_start + slot * q->msg_size, data, q->msg_size);
    ++q->used_msgs;
    cv().notify_all();
    return 0;
}

int k_msgq_get(struct k_msgq *q, void *data, k_timeout_t timeout) {
    Lock lk(lock());
    Deadline d = deadline_of(timeout);
    IrqPark park;
    bool got = wait_until(lk, d, park, [&] { return q->used_msgs > 0; });
    if (got) {
        memcpy(data, q->buffer_start + q->read_index * q->msg_size, q->msg_size);
        q->read_index = (q->read_index + 1) % q->max_msgs;
        --q->used_msgs;
    }
    lk.unlock();
    park.restore();
    if (got) return 0;
    // An empty queue without waiting gives -Z_ENOMSG, where mutexes and semaphores give -Z_EBUSY.
    return d.kind == Deadline::kNow ? -Z_ENOMSG : -Z_EAGAIN;
}

int k_msgq_peek(struct k_msgq *q, void *data) {
    Guard g(lock());
    if (q->used_msgs == 0) return -Z_ENOMSG;
    // The indices do not move, so the next get returns this same message unless the queue is
    // purged or another reader takes it first.
    memcpy(data, q->buffer_start + q->read_index * q->msg_size, q->msg_size);
    return 0;
}

void k_msgq_purge(struct k_msgq *q) {
    // No notify is needed, since k_msgq_put never waits for room.
    Guard g(lock());
    q->used_msgs = 0;
    q->read_index = 0;
}

uint32_t k_msgq_num_used_get(struct k_msgq *q) {
    Guard g(lock());
    return q->used_msgs;
}

uint32_t k_msgq_num_free_get(struct k_msgq *q) {
    Guard g(lock());
    return q->max_msgs - q->used_msgs;
}

// ---- poll signals ----------------------------------------------------------------------------

void k_poll_signal_init(struct k_poll_signal *sig) {
    Guard g(lock());
    sig->signaled = 0;
    sig->result = 0;
}

int k_poll_signal_raise(struct k_poll_signal *sig, int result) {
    Guard g(lock());
    // Both fields change under one lock, so a check sees a matching pair. A second raise before a
    // reset overwrites the result.
    sig->result = result;
    sig->signaled = 1;
    cv().notify_all();
    return 0;
}

void k_poll_signal_check(struct k_poll_signal *sig, unsigned int *signaled, int *result) {
    Guard g(lock());
    *signaled = sig->signaled;
    *result = sig->result;
}

void k_poll_signal_reset(struct k_poll_signal *sig) {
    Guard g(lock());
    // The old result stays readable; only signaled tells whether it is current.
    sig->signaled = 0;
}

// ---- memory slabs -------------------------------------------------------------------------------

int k_mem_slab_init(struct k_mem_slab *slab, void *buffer, size_t block_size, uint32_t num_blocks) {
    // A free block stores the link to the next free one in its first bytes, so it must be large
    // enough and aligned for a pointer. A null buffer is accepted only with zero blocks.
    if (block_size == 0 || block_size % sizeof(void *) != 0 || (uintptr_t)buffer % sizeof(void *) != 0 ||
        (buffer == nullptr && num_blocks != 0))
        return -Z_EINVAL;
    Guard g(lock());
    slab->buffer = static_cast<char *>(buffer);
    slab->block_size = block_size;
    slab->num_blocks = num_blocks;
    slab->num_used = 0;
    slab->free_list = nullptr;
    // Pushing from the last block down leaves the lowest address at the head: three 16-byte blocks
    // are handed out at offsets 0, 16, 32.
    for (uint32_t i = num_blocks; i-- > 0;) {
        char *block = slab->buffer + i * block_size;
        memcpy(block, &slab->free_list, sizeof(char *));
        slab->free_list = block;
    }
    return 0;
}

int k_mem_slab_alloc(struct k_mem_slab *slab, void **mem, k_timeout_t timeout) {
    Lock lk(lock());
    Deadline d = deadline_of(timeout);
    IrqPark park;
    bool got = wait_until(lk, d, park, [&] { return slab->free_list != nullptr; });
    if (got) {
        char *block = slab->free_list;
        // Pops the head by reading the link stored in the block. The block is not cleared, so its
        // contents are leftovers to the caller.
        memcpy(&slab->free_list, block, sizeof(char *));
        ++slab->num_used;
        *mem = block;
    } else {
        *mem = nullptr;
    }
    lk.unlock();
    park.restore();
    if (got) return 0;
    return d.kind == Deadline::kNow ? -Z_ENOMEM : -Z_EAGAIN;
}

void k_mem_slab_free(struct k_mem_slab *slab, void *mem) {
    Guard g(lock());
    char *block = static_cast<char *>(mem);
    size_t span = slab->block_size * slab->num_blocks;
    // With three 16-byte blocks the span is 48: offset 48 is out of range, and offset 20 fails
    // because 20 % 16 is 4. The num_used test keeps the counter from wrapping below zero.
    if (block < slab->buffer || block >= slab->buffer + span ||
        (size_t)(block - slab->buffer) % slab->block_size != 0 || slab->num_used == 0) {
        printk("k_mem_slab_free: %p is not an allocated block of slab %p: ignored\n", mem, (void *)slab);
        return;
    }
    // The link overwrites the start of the block, so its contents are lost on free. The block
    // becomes the head and is the next one handed out.
    memcpy(block, &slab->free_list, sizeof(char *));
    slab->free_list = block;
    --slab->num_used;
    cv().notify_all();
}

uint32_t k_mem_slab_num_used_get(struct k_mem_slab *slab) {
    Guard g(lock());
    return slab->num_used;
}

uint32_t k_mem_slab_num_free_get(struct k_mem_slab *slab) {
    Guard g(lock());
    return slab->num_blocks - slab->num_used;
}
