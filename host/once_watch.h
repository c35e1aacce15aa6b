// When a --once run is over.
//
// The host cannot see the module's poll cycle directly.  What it sees: the
// module counts each cycle it starts (statistics id 3502), a POP3 session holds
// a connection object of the TCP/IP library while it runs (the module reports
// "none exists" with bit 0x10000 of _qpmi_state), and every delivery goes
// through the host's own operations.  So the cycle and its deliveries are taken
// as ended when the cycle counter has risen above its value at the request,
// no connection object exists, and no host operation has been called for a
// settle time (two seconds: a cycle calls the host several times a second
// between its sessions).  A run that does not end so within the time-out fails.
#pragma once

#include <cstdint>

namespace qhost {

class OnceWatch {
  public:
    OnceWatch(int64_t cycles_before, int64_t settle_ms)
        : before_(cycles_before), settle_(settle_ms) {}

    // cycles: the counter now; no_connections: bit 0x10000 of the state;
    // last_activity and now: milliseconds of one steady clock.
    bool over(int64_t cycles, bool no_connections, int64_t last_activity, int64_t now) const {
        return cycles > before_ && no_connections && now - last_activity >= settle_;
    }

  private:
    int64_t before_;
    int64_t settle_;
};

constexpr int64_t kOnceSettleMs = 2000;

} // namespace qhost
