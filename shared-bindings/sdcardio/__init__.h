// Module sdcardio's hooks for the rest of the firmware: the start-up with the
// drive and the automatic mounter that every absolute path lookup runs
// first, so a board with a card slot can mount its card at "/sd" on demand.
#pragma once

void sdcardio_init();
void automount_sd_card();
