#pragma once

// The program's heap and the system.
namespace platform {

// Hands the memory that the heap holds free back to the system. The heap keeps what is freed
// for later allocations, but a thread allocates from a part of the heap of its own: what one
// thread freed (the rows of a large notebook, what an export or an import made) stays held
// while others allocate anew, and the process grows by both. Call it after a large free; it
// takes a few milliseconds.
void releaseFreeMemory();

}  // namespace platform
