// How a simulator thread becomes an interrupt context.  A device model's
// host thread (console receive, timer expiry, USB, radio) wraps the code that
// stands for one interrupt handler in a SimIsrContext: for its lifetime the
// thread holds the process-wide interrupt mask (irq_lock) and k_is_in_isr()
// is true on it, so handlers never overlap each other or a masked section of
// the main thread.  Contexts nest.
#pragma once

// Enter and leave an interrupt context by hand; exit takes the key that
// enter returned.  Prefer SimIsrContext.
unsigned int sim_isr_enter(void);
void sim_isr_exit(unsigned int key);

class SimIsrContext {
  public:
    SimIsrContext() : key_(sim_isr_enter()) {}
    ~SimIsrContext() { sim_isr_exit(key_); }
    SimIsrContext(const SimIsrContext &) = delete;
    SimIsrContext &operator=(const SimIsrContext &) = delete;

  private:
    unsigned int key_;
};
