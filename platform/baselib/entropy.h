// The operating system's entropy source, for seeding the random generator.
#pragma once

#include <cstdint>

namespace qb_baselib {

// 64 unpredictable bits; without an entropy source, a mix of what differs
// between runs and processes.
uint64_t entropy_seed();

} // namespace qb_baselib
