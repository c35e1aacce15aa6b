// The calling thread's last failure of tcp_new or an open call, for
// tcp_get_last_error(0): the object of a failed open is about to be thrown
// away, so its own error is not where the caller looks.
#pragma once

namespace qtcpip {

extern thread_local int t_last_open_error;

} // namespace qtcpip
