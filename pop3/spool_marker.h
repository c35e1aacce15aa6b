// The marker of a session that is writing spool files: "SPOOLING.QDM" in the
// spool directory, on disk before the session's first file, gone once all its
// files are.
//
// A session's files are written under their final names without a sync each
// (pop3/spool_batch.h).  While the marker is there, a spool file it does not
// name belongs to that session and may not be whole, or on disk at all; the
// marker names every spool file that was in the directory before the session,
// whole ones of earlier runs.  The marker comes into being whole: it is
// written under "SPOOLING.QDN", forced to disk and then renamed.
#pragma once

namespace spool_marker {

// Puts the marker into dir, naming the spool files there now, and forces it
// and the directory to disk.  False, with errno set, when that fails.
bool put(const char* dir);
// Removes the marker and forces the directory to disk.  False, with errno
// set, when either fails.
bool remove(const char* dir);
// What a session cut off by a crash left in dir: when the marker is there,
// every spool file it does not name is removed, and then the marker.  Their
// messages were not deleted on the server (that waits for the marker's
// removal), so they are fetched again.  A marker that cannot be read leaves
// every file where it is: a message that comes twice beats one that is lost.
void recover(const char* dir);

} // namespace spool_marker
