// Works around a slowdown that Qt's start-up leaves behind on x86: some library
// code it runs ends with the upper halves of the AVX registers in use, and every
// plain SSE instruction after that (the rotation's arithmetic) runs several
// times slower. Clearing that state restores full speed.
#pragma once

// Clears the upper AVX register state where the processor has AVX; else nothing.
void ClearUpperVectorState() noexcept;
