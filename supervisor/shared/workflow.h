// Starting and resetting the ways a computer talks to the board (USB, BLE).
#pragma once

void supervisor_workflow_start();
void supervisor_workflow_reset();
