// Attaching device models to the board's buses from one text form,
// MODEL[:PARAMS]@BUS:WIRING, used by --attach and the control socket:
//   eeprom24c32@i2c:0x50          a 24C32 EEPROM at address 0x50
//   i2creg[:nak_after=N,stretch=US]@i2c:0x40   a register file
//   sd[:v1,sdsc,busy=N,delay=N,fault=F,remove_after=N]@spi:cs=D4[,img=PATH]
//                                 a card over PATH (default sd.img in the
//                                 state directory)
//   encoder@gpio:a=D2,b=D3        a quadrature encoder on two pins, turned
//                                 from the control socket
//   tft[:WxH[,x=COL,y=ROW]]@spi:cs=D10[,dc=D9][,rst=D8]
//                                 a TFT panel (no dc: 9-bit words)
//   ssd1306[:WxH]@i2c:0x3C[,rst=PIN] or @spi:cs=PIN[,dc=PIN][,rst=PIN]
//                                 a monochrome OLED
// Pins are given by board name (D4, A0) or chip name (P1_06).
#pragma once

#include <string>

#include "sim/devices/sd_card.h"

// Attaches the model; false with *error set (and nothing attached) when the
// form, a parameter, the wiring or the image is wrong or the place is taken.
bool sim_attach(const std::string &spec, std::string *error);
// Detaches what is at BUS:WIRING ("i2c:0x50", "spi:cs=D4").
bool sim_detach(const std::string &where, std::string *error);
// The encoder whose A line is that pin (by name), or null.
class QuadratureEncoder;
QuadratureEncoder *sim_encoder(const std::string &pin_a);
std::string sim_encoder_list();
// The board pin index of a board or chip pin name, or -1.
int sim_pin_by_name(const std::string &name);

// The SD card faults by name (for the fault parameter and the control socket).
extern const char kSdFaultNames[];
bool sd_fault_by_name(const std::string &name, SdCard::Fault *out);
