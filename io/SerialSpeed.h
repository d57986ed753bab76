#pragma once

#include <cstdint>

// Line speeds outside the fixed termios table, through the kernel's termios2 interface (BOTHER):
// the kernel's own header cannot share a source file with <termios.h>, hence a unit of its own.

// Sets input and output speed of the open line to Baud bits per second, leaving every other
// setting as it is; false with errno set when the driver refuses.
bool SetLineSpeed(int Handle, uint32_t Baud);
// The line's output speed in bits per second; false with errno set when it cannot be read.
bool GetLineSpeed(int Handle, uint32_t& Baud);
