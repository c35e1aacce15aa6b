// Spool files that delivery emptied wait in their spool directory under the
// name "P%04X%d.QDE" to be written again: a new message then needs no new
// file, and a delivered one frees none.  Some file systems (ext4 without a
// journal) pass over the files freed in the last minutes whenever they make
// one, so every removal made the Maildir copies that followed it dearer.
//
// The files are known to the process by directory: those found there the
// first time it is asked about, and those its deliveries emptied since.
#pragma once

#include <cstddef>
#include <string>

#include "pop3/spool_file.h"

// How many emptied files a spool directory keeps: a few polls' worth.  Past
// that, delivered files are removed.
constexpr size_t kSpoolPoolFiles = 1024;

namespace spool_pool {

// Takes one emptied file of dir off the pool: its path into path (PTH_MAX).
// False when dir has none.  The file may since have gone: the taker checks.
bool take(const char* dir, char* path);
// How many more emptied files dir can keep.
size_t room(const char* dir);
// An emptied file of dir, ready to be taken.
void give(const char* dir, const std::string& path);

} // namespace spool_pool
