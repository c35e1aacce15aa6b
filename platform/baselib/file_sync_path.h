// One file made durable by its name; each back end has its own form.
#pragma once

namespace qb_internal {

bool sync_path(const char* path);

} // namespace qb_internal
