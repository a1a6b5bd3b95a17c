// Shared plumbing of the kernel stand-in (not for the port): the one kernel
// lock and its condition variable, the uptime clock, timeouts turned into
// deadlines, and the parking of the interrupt mask around a blocking wait.
// Invariant: the kernel lock is never held while waiting for the interrupt
// mask (the mask is always taken first, or after the kernel lock is dropped),
// so an interrupt handler that calls a kernel operation cannot deadlock with
// a thread that waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "sim/zephyr/kernel.h"

namespace zk {

using Clock = std::chrono::steady_clock;

std::mutex &lock();
// Notified (all) on every state change a waiter could be waiting for.
std::condition_variable &cv();

// The host time of boot; uptime tick 0.
Clock::time_point boot_time();
int64_t now_ticks();
// The host time at which the given uptime tick begins (rounded up).
Clock::time_point host_time_of_tick(int64_t tick);

struct Deadline {
  enum Kind { kNow, kAt, kNever } kind;
  int64_t tick;  // absolute uptime tick when kind == kAt
};
Deadline deadline_of(k_timeout_t timeout);

// The calling thread's interrupt context nesting (0 on ordinary threads).
int isr_depth();

// Gives up the interrupt mask if the calling thread holds it and takes it
// back (with the same nesting depth) in restore().  restore() must be called
// with the kernel lock released; the destructor restores too.
class IrqPark {
 public:
  IrqPark() = default;
  ~IrqPark() { restore(); }
  void release();
  void restore();
  IrqPark(const IrqPark &) = delete;
  IrqPark &operator=(const IrqPark &) = delete;

 private:
  unsigned depth_ = 0;
};

// Waits under `lk` until pred() or the deadline.  Never blocks in an
// interrupt context or for kNow.  Parks the interrupt mask into `park` before
// blocking; the caller unlocks `lk` and then calls park.restore().
template <class Pred>
bool wait_until(std::unique_lock<std::mutex> &lk, const Deadline &d, IrqPark &park, Pred pred) {
  if (pred()) return true;
  if (d.kind == Deadline::kNow || isr_depth() > 0) return false;
  park.release();
  if (d.kind == Deadline::kNever) {
    cv().wait(lk, pred);
    return true;
  }
  return cv().wait_until(lk, host_time_of_tick(d.tick), pred);
}

}  // namespace zk
