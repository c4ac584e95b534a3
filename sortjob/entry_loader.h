// The entry loader: opens the input on channel 1, reads one item per entry into EntryTable slots 1, 2,
// ... until the data ends, counts them in N and closes channel 1.
#pragma once

#include "sortjob/job.h"

namespace sortjob {

void load_entries(Job& job, values::TextDescriptor input_name);

} // namespace sortjob
