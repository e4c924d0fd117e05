// What the processor offers beyond the baseline the program is built for, for routines that pick a
// wider version at run time. Defined in their own file: one compiled for wider instructions must
// never supply these to everyone.
#pragma once

namespace rtl {

bool cpuHasAvx2();
// AVX-512 with byte and word instructions (F and BW).
bool cpuHasAvx512();

}  // namespace rtl
