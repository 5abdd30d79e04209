// What the process guarantees before main runs, and how it ends.
#pragma once

#include <string_view>

namespace pomelark::runtime {

// Runs before main (a static initialiser of this library, which every program of ours links):
// each of descriptors 0, 1, 2 that is not open is opened on /dev/null (abort when impossible),
// the broken-pipe signal is ignored for the life of the process, and the calling thread is
// recorded as "main". Idempotent; exposed so a program can call it explicitly.
void process_start();

// Standard output flushed, then the process ends with `status`. Any thread.
[[noreturn]] void exit_process(int status);

// One line (the caller includes its "\n"), written to descriptor 2 with one write. Any thread.
void write_stderr(std::string_view line);

}  // namespace pomelark::runtime
