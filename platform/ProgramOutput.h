// A Windows command-line program's standard output and error.
#pragma once

// Gives each of the two a buffer where it goes to a character device that is no console
// (the null device above all): the C runtime writes such a stream a byte at a time, and
// under Wine each byte is a round trip to its server. Call before the first output.
void BufferOutputOffConsole();
