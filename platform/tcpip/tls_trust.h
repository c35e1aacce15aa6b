// What the library trusts in a TLS server: the system's trust store, the extra
// CA file the host configured, and pinned leaf certificates.  The settings are
// kept here for every back end; each back end builds its own objects from them.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace qtcpip {

using Pin = std::array<unsigned char, 32>; // SHA-256 of a DER certificate

// The pins in force when a session was made.  configured is true when the
// host named any pin at all, even one that could not be read.
struct PinSet {
    std::vector<Pin> pins;
    bool configured = false;

    bool holds(const Pin& digest) const;
};

// The trust in force, with a number that changes whenever it is set again, so
// that a back end knows when what it made from the old settings is stale.
struct TrustSettings {
    std::string ca_file; // empty: the system's store only
    PinSet pins;
    unsigned long generation = 0;
};

TrustSettings current_trust();

// Parses "aa:bb..., cc..." into pins; entries that are not 64 hex digits are
// kept out of the list but still count as configured.
PinSet parse_pins(const char* text);

} // namespace qtcpip
