// The optional pieces this build of the firmware has, fixed at build time.
// A layer that others call into is switched on here when it is built; its
// hooks are then ordinary definitions, so a piece switched on without them
// is a link error, and a piece switched off is never called: no weak
// defaults stand in for anything.
#pragma once

constexpr bool TW_HAS_SDCARDIO = true; // SD cards: the driver's start-up with the drive
constexpr bool TW_HAS_USB_CDC = true;  // usb_cdc: the console channel chosen in boot.py
// hashlib, aesio and zlib, on Mbed TLS and zlib: a preprocessor switch set by
// the build, since their library headers exist only where they are built.
#ifndef TW_HAS_CRYPTO_LIBS
#error "TW_HAS_CRYPTO_LIBS comes from the build"
#endif
