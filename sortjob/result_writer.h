// The result writer: opens channel 1 for output on the output name, and writes EntryTable slots 1..N
// to it, one line each, exactly as stored.
#pragma once

#include "sortjob/job.h"

namespace sortjob {

void open_output(Job& job, values::TextDescriptor output_name);
void write_entries(Job& job);

} // namespace sortjob
