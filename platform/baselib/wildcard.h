// File-name patterns with '*' and '?', as directory searches use them.
#ifndef QB_BASELIB_WILDCARD_H
#define QB_BASELIB_WILDCARD_H

namespace qb_baselib {

// True when name matches pattern, letters compared without regard to case.
bool wildcard_match(const char* pattern, const char* name);

} // namespace qb_baselib

#endif
