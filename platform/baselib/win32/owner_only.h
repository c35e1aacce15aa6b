// Security attributes that give the current user, and nobody else, access to
// a file or directory created with them.
#pragma once

#include <windows.h>

namespace qb_baselib {

class OwnerOnly {
  public:
    OwnerOnly();
    ~OwnerOnly();
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;

    // Null when the descriptor could not be built: the caller then refuses to
    // create the file rather than create it readable by others.
    SECURITY_ATTRIBUTES* get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// Sets errno from GetLastError() for the callers that report through errno.
void set_errno_from_last_error();

} // namespace qb_baselib
