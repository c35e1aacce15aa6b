// Dates for the trace header and the date-time record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/date_text.h"
#include "host/host_operations.h"

namespace {

// Sets TZ for one test and puts the old value back.
class TimeZone {
  public:
    // The old value is copied into a std::string before setenv runs, because the pointer from
    // getenv may no longer be good once the environment changes. had_ tells a TZ that was unset
    // from one set to an empty string. tzset makes the C library take up the new zone.
    explicit TimeZone(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // A TZ that was unset before is removed again, not set to "", since an empty TZ means UTC and
    // not the system's own zone.
    ~TimeZone() {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    bool had_ = false;
    std::string old_;
};

struct DateCase {
    const char* tz;
    std::time_t utc;
    const char* text;
};

TEST(Rfc5322Date, NumericZoneAndEnglishNames) {
    // 2026-12-22 17:03:37 UTC and 2026-07-01 10:00:00 UTC
    const std::time_t winter = 1797959017, summer = 1782900000;
    // POSIX zone strings count hours west of Greenwich, so CET-1 prints +0100 and EST5 prints
    // -0500. For IST-5:30, 17:03:37 plus 5:30 gives 22:33:37 +0530.
    for (const DateCase& c : {
             DateCase{"CET-1CEST,M3.5.0,M10.5.0/3", winter, "Tue, 22 Dec 2026 18:03:37 +0100"},
             DateCase{"CET-1CEST,M3.5.0,M10.5.0/3", summer, "Wed, 1 Jul 2026 12:00:00 +0200"},
             DateCase{"UTC0", winter, "Tue, 22 Dec 2026 17:03:37 +0000"},
             DateCase{"EST5EDT,M3.2.0,M11.1.0", winter, "Tue, 22 Dec 2026 12:03:37 -0500"},
             DateCase{"IST-5:30", winter, "Tue, 22 Dec 2026 22:33:37 +0530"},
             DateCase{"NPT-5:45", summer, "Wed, 1 Jul 2026 15:45:00 +0545"},
         }) {
        TimeZone zone(c.tz);
        EXPECT_EQ(qhost::rfc5322_date(c.utc), c.text) << c.tz;
    }
}

TEST(Rfc5322Date, FormatDateFillsTheBufferWithin80Bytes) {
    char area[100];
    std::memset(area, '#', sizeof area);
    char* result = qhost::op_format_date(area);
    EXPECT_EQ(result, area);
    size_t n = std::strlen(area);
    // A date has 30 characters with a one-digit day and 31 otherwise, so these bounds hold on
    // whatever day the test runs.
    EXPECT_GE(n, 29u);
    EXPECT_LT(n, 80u);
    EXPECT_EQ(area[3], ',');
    for (size_t i = 80; i < sizeof area; ++i)
        ASSERT_EQ(area[i], '#');
}

TEST(HostDateTime, FieldsOfTheRecord) {
    TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    HOST_DATE_TIME r{};
    // The 0xEE fill makes a field left unwritten show up, so the zero in reserved must have been
    // stored by the call.
    std::memset(&r, 0xEE, sizeof r);
    qhost::fill_host_date_time(1797959017, &r); // Tue 22 Dec 2026 18:03:37 local
    EXPECT_EQ(r.day, 22);
    EXPECT_EQ(r.month, 12);
    // The year counts from 1900, so 2026 is 126, while the month counts from 1.
    EXPECT_EQ(r.year, 126);
    EXPECT_EQ(r.hour, 18);
    EXPECT_EQ(r.minute, 3);
    EXPECT_EQ(r.second, 37);
    EXPECT_EQ(r.weekday, 2);
    EXPECT_EQ(r.reserved, 0);
}

} // namespace
