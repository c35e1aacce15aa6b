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
    // The same descriptor, to give to something that exists already.
    PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// True when the open file's owner is the current user (or the owner its token
// gives to the files it creates).
bool owned_by_current_user(HANDLE h);

// True when the open handle is a reparse point (a symbolic link or a
// junction) rather than the file or directory it would lead to.
bool is_reparse_point(HANDLE h);

// Sets errno from GetLastError() for the callers that report through errno.
void set_errno_from_last_error();

} // namespace qb_baselib
