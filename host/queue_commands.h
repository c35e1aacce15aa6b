// quorbin-host --queue and --requeue ID: the administrator's view of the held
// jobs and a way to send one again, without the module.
#pragma once

namespace qhost {

struct CommandLine;

// Lists every held job: id, when it was held, sender, and per recipient why it
// is held and whether (and when) it is tried again.  0, or 1 when the base
// directory is unusable.
int run_queue_list(const CommandLine& args);

// Delivers a held job again to every recipient it still has.  0 when none
// remains held, 1 otherwise.
int run_requeue(const CommandLine& args);

} // namespace qhost
