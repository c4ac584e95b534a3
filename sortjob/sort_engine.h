// The sort engine: a quicksort without recursion over EntryTable slots 1..N (first entry as pivot, the
// larger part saved on the BoundStack, ranges of at most 9 entries finished by insertion through
// adjacent exchanges), stepping the marquee before every exchange of a partition pass.
#pragma once

#include "sortjob/job.h"

namespace sortjob {

void sort_entries(Job& job);

} // namespace sortjob
