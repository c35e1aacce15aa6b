// The connection objects handed out and not yet released, so that a second
// close or dispose of the same object is a harmless no-op instead of a double
// free and a second decrement of the instance count.
#pragma once

struct TCP_CONNECTION;

namespace qtcpip {

void registry_add(TCP_CONNECTION* conn);
// True when conn was live; it is no longer afterwards.
bool registry_remove(TCP_CONNECTION* conn);

} // namespace qtcpip
