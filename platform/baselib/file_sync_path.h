// One file made durable by its name; each back end has its own form.
#pragma once

namespace qb_internal {

bool sync_path(const char* path);
// Every file of paths (count of them) made durable by one sync of the file
// system they all lie on.  False, with nothing promised, when they lie on more
// than one or the back end has no such sync: then each is synced on its own.
bool sync_file_system(const char* const* paths, int count);

} // namespace qb_internal
