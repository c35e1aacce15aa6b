// Dates as mail headers write them, and the host's date-time record.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

#include "module/qpmi_records.h"

namespace qhost {

// "Tue, 22 Dec 2026 18:03:37 +0100": English names whatever the locale, the
// local time with its numeric zone.
std::string rfc5322_date(std::time_t t);

// The local time of t, and how far it is ahead of UTC in seconds.
std::tm local_time(std::time_t t, long* utc_offset_seconds);
// A text made from the local time of a moment and its zone's offset, made
// again only when that reading changes: the lines and headers of a busy second
// share one.  Each kind of text keeps one per thread.
class ReadingText {
  public:
    // Writes the text of tm, ahead of UTC by utc_offset seconds, into text.
    using Format = void (*)(const std::tm& tm, long utc_offset, char* text, size_t size);
    explicit ReadingText(Format format) : format_(format) {}
    const char* of(std::time_t t);

  private:
    Format format_;
    std::time_t moment_ = 0;
    long utc_offset_ = 0;
    bool made_ = false;
    char text_[80] = "";
};

// The local time of t in the 8-byte record.
void fill_host_date_time(std::time_t t, HOST_DATE_TIME* record);

} // namespace qhost
