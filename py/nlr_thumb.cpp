// The register save and restore under nlr_push/nlr_jump on the chip (Thumb-2,
// ARMv7-M and ARMv8-M Mainline).  Invariant: nlr_regs_save returns 0 when
// called and 1 when nlr_regs_restore resumes it, with r4-r11, sp, lr and
// (with the FPU) s16-s31 as they were at the save; nothing else is kept.
#include "py/nlr.h"

#if defined(__arm__) && defined(__thumb2__)

extern "C" __attribute__((naked, returns_twice)) int nlr_regs_save(nlr_regs_t regs) {
    __asm__ volatile(
        "mov r12, sp\n\t" // sp may not be in a store-multiple list
        "stmia r0!, {r4-r11, r12, lr}\n\t"
#if defined(__ARM_FP)
        "vstmia r0, {s16-s31}\n\t"
#endif
        "movs r0, #0\n\t"
        "bx lr\n\t");
}

extern "C" __attribute__((naked, noreturn)) void nlr_regs_restore(nlr_regs_t regs) {
    __asm__ volatile(
        "ldmia r0!, {r4-r11, r12, lr}\n\t"
        "mov sp, r12\n\t"
#if defined(__ARM_FP)
        "vldmia r0, {s16-s31}\n\t"
#endif
        "movs r0, #1\n\t"
        "bx lr\n\t");
}

#elif defined(__arm__)
#error "non-local return needs Thumb-2 on this chip"
#endif
