// Distributing delivery: where recipients are found, duplicates, the default
// user, the jobs and the run's report.
#include "tests/delivery/delivery_fixture.h"

#include "config/account.h"
#include "delivery/distribute.h"

namespace delivery_test {
namespace {

// Runs a table of small spool sets through distribute_spool_files and compares what the run leaves
// behind. A DistributeCase holds the input files, the run's arguments and the expected outcome.
// JobsAndReport writes the files and registers additional local users, both of which must be in
// place before the run, then passes the host's jobs to expect_jobs and compares the report,
// counter, directory and log itself. expect_jobs turns the spool name of an ExpectedJob back into
// bytes and looks for a job that carries them.
struct ExpectedJob {
    // "<>" stands for a message without a From header, and also for one delivered under
    // ACCOUNT_HEADERS_ONLY, where From is not consulted.
    std::string sender;
    // Compared in order, repeats included: a user named in both To and Cc is listed twice. The
    // spelling is the one in the header, even where the local user is registered in another case.
    std::vector<std::string> recipients;
    std::string spool; // the file whose bytes follow the trace line
};

struct DistributeCase {
    const char* name;
    std::vector<Spool> spools;
    // Takes a message for which no local recipient was found, and its Message-ID is then
    // remembered like that of any other delivery. Null and "" both mean there is no such user.
    const char* default_user = nullptr;
    // Header names separated by semicolons, commas or blanks; empty pieces are skipped and a
    // twenty-first name is ignored. They are consulted when the ordinary recipient headers yield
    // no local user. A name matches as a prefix in any case, so "X-Envelope-To" also takes
    // "x-envelope-to-extra:", and a line matching two names contributes its addresses twice.
    const char* special = "";
    // With ACCOUNT_HEADERS_ONLY recipients come from the special headers alone. To, From and
    // Received are passed over and Message-ID is not compared, so two messages with the same id
    // both reach the default user.
    int flags = 0;
    std::vector<ExpectedJob> jobs;
    // The complete report in its order: a line per user in the order they were first delivered to,
    // then the suppressed duplicates.
    std::vector<std::string> console;
    // Counts suppressed copies, not distinct ids: three messages whose ids differ just in case
    // give one delivery and 2 here. Messages without an id are never suppressed, even when their
    // text is identical.
    int duplicates_stat = 0;
    // Users registered with the host for this case, in addition to those the fixture provides.
    std::vector<std::string> extra_local = {};

    void PrintTo(const DistributeCase& c, std::ostream* os) { *os << c.name; }
};

std::string delivered(int n, const std::string& who) {
    return "  - " + std::to_string(n) + " message" + (n == 1 ? "" : "s") + " delivered to '" + who +
           "'.";
}
const std::string kIgnored1 = "  - 1 non-local message ignored.";

// Files come in the directory's own order, so jobs are matched as a set; an
// expected job's spool may name alternatives ("A|B") when any of them may be
// the one delivered.
void expect_jobs(const FakeHost& host, const std::vector<Spool>& spools,
                 const std::vector<ExpectedJob>& want) {
    // Looks up the bytes that the case wrote under a name. An unknown name gives a marker text
    // instead, so a mistyped spool in the table shows up as an unexpected job.
    auto bytes_of = [&](const std::string& name) {
        for (const auto& spool : spools)
            if (spool.name == name)
                return spool.bytes;
        // The explicit std::string keeps both returns of the lambda at the same deduced type.
        return std::string("<no such spool>");
    };
    // Sender and recipients must agree exactly before the alternatives in the spool field are
    // tried one by one against the job's data.
    auto matches = [&](const FakeJob& job, const ExpectedJob& e) {
        if (job.sender != e.sender || job.recipients != e.recipients)
            return false;
        size_t from = 0;
        for (;;) {
            size_t bar = e.spool.find('|', from);
            // With "P00010.QDD|P00020.QDD" the first bar is at 10, so substr(0, 10) gives the
            // first name and the search resumes at 11. There no bar is left, and the huge length
            // that npos - 11 yields is clamped by substr to the rest of the string. job_text turns
            // the file's line ends into the CR LF form a job holds.
            if (job.data == trace_line(host) + job_text(bytes_of(e.spool.substr(from, bar - from))))
                return true;
            if (bar == std::string::npos)
                return false;
            from = bar + 1;
        }
    };
    // Each expected job may be claimed once. Without this, two jobs with the same bytes could both
    // match one entry and leave the other unnoticed.
    std::vector<bool> used(want.size(), false);
    for (const auto& job : host.jobs) {
        // Checked for each job, matched or not: the run must have both closed and released it.
        EXPECT_TRUE(job.closed && job.disposed);
        bool found = false;
        for (size_t i = 0; i < want.size() && !found; i++) {
            if (!used[i] && matches(job, want[i]))
                used[i] = found = true;
        }
        // Gathered for the failure message, so that an unexpected job can be recognised by its
        // addresses.
        std::string who;
        for (const auto& r : job.recipients)
            who += " " + r;
        EXPECT_TRUE(found) << "unexpected job from " << job.sender << " to" << who << ":\n"
                           << job.data;
    }
    // Every job found its own entry above, so equal counts also prove that no expected job is
    // missing.
    EXPECT_EQ(host.jobs.size(), want.size());
}

// DeliveryTest already brings in gtest's Test base, so the parameter comes through
// WithParamInterface; TestWithParam would add a second one.
class Distribute : public DeliveryTest, public ::testing::WithParamInterface<DistributeCase> {};

TEST_P(Distribute, JobsAndReport) {
    const auto& c = GetParam();
    write_all(c.spools);
    // Must precede the run, which decides from this set who is local.
    for (const auto& user : c.extra_local)
        host.local_users.insert(user);
    distribute_spool_files(dir().c_str(), c.default_user, c.special, c.flags);

    expect_jobs(host, c.spools, c.jobs);
    EXPECT_EQ(console_text(), c.console);
    EXPECT_EQ(host.group_counters[3501], c.duplicates_stat);
    EXPECT_TRUE(scratch.names().empty()) << "every file is delivered, suppressed or ignored";
    for (const auto& spool : c.spools)
        EXPECT_TRUE(scratch.emptied(spool.name)) << spool.name << " kept for a later message";
    // Malformed headers, ignored messages and duplicates are ordinary outcomes and must not reach
    // the log.
    EXPECT_TRUE(host.log_lines.empty());
}

const std::string kAliceMsg = "From: Sender <s@remote.test>\nTo: alice@example.test\n"
                              "Message-ID: <m1@remote.test>\n\nbody\n";
// Covers several forms at once: a remote address among local ones, a display name with angle
// brackets and a Cc folded onto a second line. The %ID% mark has to be filled by with_id.
const std::string kThreeUsers = "From: s@remote.test\nTo: alice@example.test, x@remote.test\n"
                                "Cc: Bob <bob@example.test>,\n\tcarol@example.test\n"
                                "Message-ID: <%ID%>\nSubject: three\n\nhello\n";

// Works on its own copy, so the shared template stays reusable. The text must contain %ID%:
// otherwise find returns npos and replace throws std::out_of_range.
std::string with_id(std::string text, const std::string& id) {
    text.replace(text.find("%ID%"), 4, id);
    return text;
}

// As a local part this puts the next address at offset 4 + 8200 + 14 = 8218 of its header line. It
// has to be defined before kCases, which reads it during static initialisation.
const std::string kLong(8200, 'p');

const DistributeCase kCases[] = {
    {"NoSpoolFile", {}, nullptr, "", 0, {}, {}},
    {"OneMessageThreeLocalUsers",
     {{"P00010.QDD", with_id(kThreeUsers, "a@b")}},
     nullptr,
     "",
     0,
     {{"s@remote.test",
       {"alice@example.test", "bob@example.test", "carol@example.test"},
       "P00010.QDD"}},
     {delivered(1, "alice@example.test"), delivered(1, "bob@example.test"),
      delivered(1, "carol@example.test")}},
    {"SameMessageIdThreeTimesInAnyCase",
     {{"P00010.QDD", with_id(kThreeUsers, "id@host")},
      {"P00020.QDD", with_id(kThreeUsers, "ID@HOST")},
      {"P00030.QDD", with_id(kThreeUsers, "Id@Host")}},
     nullptr,
     "",
     0,
     {{"s@remote.test",
       {"alice@example.test", "bob@example.test", "carol@example.test"},
       "P00010.QDD|P00020.QDD|P00030.QDD"}},
     {delivered(1, "alice@example.test"), delivered(1, "bob@example.test"),
      delivered(1, "carol@example.test"), "  - 2 duplicate messages suppressed."},
     2},
    {"DuplicateIdDiffersInCase",
     {{"P00010.QDD", "To: alice@example.test\nMessage-ID: <AbC@X>\n\n"},
      {"P00020.QDD", "To: alice@example.test\nmessage-id:   <aBc@x>\n\n"}},
     nullptr,
     "",
     0,
     {{"<>", {"alice@example.test"}, "P00010.QDD|P00020.QDD"}},
     {delivered(1, "alice@example.test"), "  - 1 duplicate message suppressed."},
     1},
    {"NoMessageIdNeverSuppressed",
     {{"P00010.QDD", "To: alice@example.test\n\nsame\n"},
      {"P00020.QDD", "To: alice@example.test\n\nsame\n"}},
     nullptr,
     "",
     0,
     {{"<>", {"alice@example.test"}, "P00010.QDD"}, {"<>", {"alice@example.test"}, "P00020.QDD"}},
     {delivered(2, "alice@example.test")}},
    {"AddressInToAndCcGivenTwice",
     {{"P00010.QDD", "To: alice@example.test\nCc: Alice <alice@example.test>\n\n"}},
     nullptr,
     "",
     0,
     {{"<>", {"alice@example.test", "alice@example.test"}, "P00010.QDD"}},
     {delivered(2, "alice@example.test")}},
    {"OnlyNonLocalNoDefault",
     {{"P00010.QDD", "To: x@remote.test\nMessage-ID: <n@x>\n\n"}},
     nullptr,
     "",
     0,
     {},
     {kIgnored1}},
    {"DefaultUserTakesNonLocalAndRecordsItsId",
     {{"P00010.QDD", "To: x@remote.test\nMessage-ID: <n@x>\n\nbody\n"},
      {"P00020.QDD", "To: x@remote.test\nMessage-ID: <n@x>\n\nbody\n"}},
     "postmaster",
     "",
     0,
     {{"<>", {"postmaster"}, "P00010.QDD|P00020.QDD"}},
     {delivered(1, "postmaster"), "  - 1 duplicate message suppressed."},
     1},
    {"EmptyDefaultUserIsNone",
     {{"P00010.QDD", "To: x@remote.test\n\n"}},
     "",
     "",
     0,
     {},
     {kIgnored1}},
    {"HeadersOnlyWithoutSpecialNamesGoesToDefault",
     {{"P00010.QDD", "From: s@remote.test\nTo: alice@example.test\nMessage-ID: <d@x>\n"
                     "Received: from a by b for <bob@example.test>;\n\n"},
      {"P00020.QDD", "From: s@remote.test\nTo: alice@example.test\nMessage-ID: <d@x>\n\n"}},
     "postmaster",
     "",
     ACCOUNT_HEADERS_ONLY,
     {{"<>", {"postmaster"}, "P00010.QDD"}, {"<>", {"postmaster"}, "P00020.QDD"}},
     {delivered(2, "postmaster")}},
    {"HeadersOnlyWithoutDefaultIgnores",
     {{"P00010.QDD", "To: alice@example.test\n\n"}},
     nullptr,
     "",
     ACCOUNT_HEADERS_ONLY,
     {},
     {kIgnored1}},
    {"HeadersOnlyUsesSpecialHeaders",
     {{"P00010.QDD",
       "From: s@remote.test\nTo: alice@example.test\nX-Envelope-To: bob@example.test\n\n"}},
     nullptr,
     "X-Envelope-To",
     ACCOUNT_HEADERS_ONLY,
     {{"<>", {"bob@example.test"}, "P00010.QDD"}},
     {delivered(1, "bob@example.test")}},
    {"SpecialHeadersOnlyWhenToNamesNobody",
     {{"P00010.QDD", "To: alice@example.test\nX-Envelope-To: bob@example.test\n\n"}},
     nullptr,
     "X-Envelope-To",
     0,
     {{"<>", {"alice@example.test"}, "P00010.QDD"}},
     {delivered(1, "alice@example.test")}},
    {"SpecialHeaderWhenToIsRemote",
     {{"P00010.QDD", "To: list@remote.test\nX-Envelope-To: bob@example.test\n\n"}},
     nullptr,
     "X-Envelope-To",
     0,
     {{"<>", {"bob@example.test"}, "P00010.QDD"}},
     {delivered(1, "bob@example.test")}},
    {"SpecialHeaderMatchesAsPrefix",
     {{"P00010.QDD", "x-envelope-to-extra: bob@example.test\n\n"}},
     nullptr,
     "X-Envelope-To",
     0,
     {{"<>", {"bob@example.test"}, "P00010.QDD"}},
     {delivered(1, "bob@example.test")}},
    {"SpecialHeaderNamesSplitAtSeparators",
     {{"P00010.QDD", "X-C: <carol@example.test>\n\n"}},
     nullptr,
     ";X-A;;X-B, X-C ",
     0,
     {{"<>", {"carol@example.test"}, "P00010.QDD"}},
     {delivered(1, "carol@example.test")}},
    {"SpecialHeaderLineMatchingTwoNamesScannedTwice",
     {{"P00010.QDD", "X-Envelope: bob@example.test\n\n"}},
     nullptr,
     "X-Env;X-Envelope",
     0,
     {{"<>", {"bob@example.test", "bob@example.test"}, "P00010.QDD"}},
     {delivered(2, "bob@example.test")}},
    {"SpecialHeaderWithoutColonScansWholeLine",
     {{"P00010.QDD", "X-Rcpt dave\n\n"}},
     nullptr,
     "X-Rcpt",
     0,
     {},
     {kIgnored1}},
    {"SpecialNamesBeyondTwentyIgnored",
     {{"P00010.QDD", "X-21: bob@example.test\n\n"}},
     nullptr,
     "X-01;X-02;X-03;X-04;X-05;X-06;X-07;X-08;X-09;X-10;X-11;X-12;X-13;X-14;X-15;X-16;X-17;"
     "X-18;X-19;X-20;X-21",
     0,
     {},
     {kIgnored1}},
    {"ReceivedForInAngles",
     {{"P00010.QDD", "Received: from a.remote by mx.remote with SMTP id 1 for "
                     "<bob@example.test>; Tue, 1 Dec 2026\n\n"}},
     nullptr,
     "",
     0,
     {{"<>", {"bob@example.test"}, "P00010.QDD"}},
     {delivered(1, "bob@example.test")}},
    {"ReceivedForBareBeforeSemicolon",
     {{"P00010.QDD", "Received: by mx.remote for alice@example.test; Tue, 1 Dec 2026\n\n"}},
     nullptr,
     "",
     0,
     {{"<>", {"alice@example.test"}, "P00010.QDD"}},
     {delivered(1, "alice@example.test")}},
    {"ReceivedForOnContinuationLine",
     {{"P00010.QDD", "Received: from a.remote\r\n\tby mx.remote\r\n\tFOR <carol@example.test>;"
                     " Tue\r\n\r\nbody\r\n"}},
     nullptr,
     "",
     0,
     {{"<>", {"carol@example.test"}, "P00010.QDD"}},
     {delivered(1, "carol@example.test")}},
    {"OnlyFirstReceivedForCounts",
     {{"P00010.QDD", "Received: by a for <x@remote.test>; now\n"
                     "Received: by b for <alice@example.test>; now\n\n"}},
     nullptr,
     "",
     0,
     {},
     {kIgnored1}},
    {"OnlyFirstForClauseOfTheLine",
     {{"P00010.QDD", "Received: by a for x@remote.test for alice@example.test\n\n"}},
     nullptr,
     "",
     0,
     {},
     {kIgnored1}},
    {"ReceivedWithoutForLeavesItToALaterOne",
     {{"P00010.QDD", "Received: by a; now\nReceived: by b\tfor dave; now\n\n"}},
     nullptr,
     "",
     0,
     {{"<>", {"dave"}, "P00010.QDD"}},
     {delivered(1, "dave")}},
    {"ForNeedsALeadingBlank",
     {{"P00010.QDD",
       "Received: by a;for alice@example.test\nReceived: x\tfor\tbob@example.test\n\n"}},
     nullptr,
     "",
     0,
     {},
     {kIgnored1}},
    {"MalformedForClausesFindNothing",
     {{"P00010.QDD", "Received: by a for \nReceived: by a for <\nReceived: for <>\n"
                     "Received: by a for ;\n\n"}},
     nullptr,
     "",
     0,
     {},
     {kIgnored1}},
    {"ReceivedSpfIsNotReceived",
     {{"P00010.QDD", "Received-SPF: pass for alice@example.test\n\n"}},
     nullptr,
     "",
     0,
     {},
     {kIgnored1}},
    {"ReceivedForOnlyWhenHeadersNameNobody",
     {{"P00010.QDD", "Received: by a for <alice@example.test>;\nTo: bob@example.test\n\n"}},
     nullptr,
     "",
     0,
     {{"<>", {"bob@example.test"}, "P00010.QDD"}},
     {delivered(1, "bob@example.test")}},
    {"OtherToHeadersAreNotRecipients",
     {{"P00010.QDD", "Resent-To: alice@example.test\nApparently-To: bob@example.test\n"
                     "X-To: carol@example.test\n\n"}},
     nullptr,
     "",
     0,
     {},
     {kIgnored1}},
    {"KeywordsInAnyCaseAndBcc",
     {{"P00010.QDD", "tO: alice@example.test\nbcc: dave\nfrom: X <Who@Remote.Test>\n\n"}},
     nullptr,
     "",
     0,
     {{"Who@Remote.Test", {"alice@example.test", "dave"}, "P00010.QDD"}},
     {delivered(1, "alice@example.test"), delivered(1, "dave")}},
    {"LastFromWins",
     {{"P00010.QDD", "From: first@remote.test\nTo: dave\nFrom: <second@remote.test>\n\n"}},
     nullptr,
     "",
     0,
     {{"second@remote.test", {"dave"}, "P00010.QDD"}},
     {delivered(1, "dave")}},
    {"FoldedToHeader",
     {{"P00010.QDD", "To: x@remote.test,\n y@remote.test,\n\talice@example.test\n\n"}},
     nullptr,
     "",
     0,
     {{"<>", {"alice@example.test"}, "P00010.QDD"}},
     {delivered(1, "alice@example.test")}},
    {"HeaderPastTheOldLimitExamined",
     {{"P00010.QDD", "To: " + kLong + "@remote.test, alice@example.test\n\n"}},
     nullptr,
     "",
     0,
     {{"<>", {"alice@example.test"}, "P00010.QDD"}},
     {delivered(1, "alice@example.test")}},
    {"HeaderWithinTheLimitExamined",
     {{"P00010.QDD", "To: alice@example.test, " + kLong + "@remote.test\n\n"}},
     nullptr,
     "",
     0,
     {{"<>", {"alice@example.test"}, "P00010.QDD"}},
     {delivered(1, "alice@example.test")}},
    {"BodyIsNotHeader",
     {{"P00010.QDD", "Subject: x\n\nTo: alice@example.test\n"}},
     nullptr,
     "",
     0,
     {},
     {kIgnored1}},
    {"NoHeaderAtAll",
     {{"P00010.QDD", "\nTo: alice@example.test\n"}},
     "postmaster",
     "",
     0,
     {{"<>", {"postmaster"}, "P00010.QDD"}},
     {delivered(1, "postmaster")}},
    {"NoBlankLineNoLineEnd",
     {{"P00010.QDD", "To: alice@example.test"}},
     nullptr,
     "",
     0,
     {{"<>", {"alice@example.test"}, "P00010.QDD"}},
     {delivered(1, "alice@example.test")}},
    {"EmptySpoolFile", {{"P00010.QDD", ""}}, nullptr, "", 0, {}, {kIgnored1}},
    {"CrLfBytesCopiedAsRead",
     {{"P00010.QDD", "To: dave\r\n\r\nline\r\n"}},
     nullptr,
     "",
     0,
     {{"<>", {"dave"}, "P00010.QDD"}},
     {delivered(1, "dave")}},
    {"TallySharesFirst47Characters",
     {{"P00010.QDD", "To: " + std::string(47, 'k') + "1@example.test, " + std::string(47, 'K') +
                         "2@example.test\n\n"}},
     nullptr,
     "",
     0,
     {{"<>",
       {std::string(47, 'k') + "1@example.test", std::string(47, 'K') + "2@example.test"},
       "P00010.QDD"}},
     {delivered(2, std::string(47, 'k'))},
     0,
     {std::string(47, 'k') + "1@example.test", std::string(47, 'k') + "2@example.test"}},
};

// The case name becomes the last part of the test's name, as in
// Messages/Distribute.JobsAndReport/NoSpoolFile, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Messages, Distribute, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace delivery_test
