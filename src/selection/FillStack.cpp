// Storage of the process-wide fill stack: 64 MiB of zero-initialised static
// memory, touched only as far as pushes reach.
#include "selection/FillStack.h"

namespace vt {

uint32_t FillStack::sSlots[FillStack::kSlots];
int32_t FillStack::sCount = 0;

}  // namespace vt
