// Single-user delivery and the dispatch between the two modes.
#include "tests/delivery/delivery_fixture.h"

#include "delivery/dispatch.h"
#include "delivery/single_user.h"

#include <algorithm>
#include <cstdio>

namespace delivery_test {
namespace {

struct SingleUserCase {
    const char* name;
    std::string bytes;  // one spool file
    std::string copied; // what follows the trace line in the job
};

void PrintTo(const SingleUserCase& c, std::ostream* os) {
    *os << c.name;
}

class SingleUser : public DeliveryTest, public ::testing::WithParamInterface<SingleUserCase> {};

TEST_P(SingleUser, OneJobWithCrLfLines) {
    scratch.write({"P0A3F0.QDD", GetParam().bytes});
    deliver_to_local_user(dir().c_str(), "Alice.Local");
    ASSERT_EQ(host.jobs.size(), 1u);
    const FakeJob& job = host.jobs[0];
    EXPECT_EQ(job.sender, "");
    EXPECT_EQ(job.recipients, std::vector<std::string>{"Alice.Local"});
    EXPECT_EQ(job.data, trace_line(host) + GetParam().copied);
    EXPECT_TRUE(job.closed);
    EXPECT_TRUE(job.disposed);
    EXPECT_TRUE(scratch.names().empty());
    EXPECT_EQ(console_text(),
              std::vector<std::string>{"  - 1 message delivered to 'Alice.Local'."});
}

const std::string k8191(8191, 'x');
// One byte short of the copy's read size: the next byte starts a second read.
const std::string k65535(65535, 'x');

const SingleUserCase kSingleUserCases[] = {
    {"HeaderAndBody", "To: a@b\nSubject: hi\n\nbody\n", "To: a@b\r\nSubject: hi\r\n\r\nbody\r\n"},
    {"CrLfOnDiskNotDoubled", "To: a@b\r\n\r\nbody\r\n", "To: a@b\r\n\r\nbody\r\n"},
    {"EmptyFileHoldsOnlyTheTrace", "", ""},
    {"LastLineWithoutEnd", "a\nb", "a\r\nb\r\n"},
    {"EmptyLinesKept", "\n\n", "\r\n\r\n"},
    {"LongLineCutIntoLines", std::string(10000, 'y') + "\nz\n",
     std::string(10000, 'y') + "\r\nz\r\n"},
    {"LongLineOfThreePiecesCutIntoLines", std::string(20000, 'y') + "\r\n",
     std::string(20000, 'y') + "\r\n"},
    // A line that exactly fills the buffer leaves only its line end for the
    // next read; that must not turn into an empty line in the message.
    {"ExactBufferLineGetsOneLineEnd", k8191 + "\nnext\n", k8191 + "\r\nnext\r\n"},
    {"ExactBufferLineWithCrLf", k8191 + "\r\nnext\r\n", k8191 + "\r\nnext\r\n"},
    {"ExactBufferLineAtEof", k8191 + "\n", k8191 + "\r\n"},
    {"LoneCrKept", "a\rb\n", "a\rb\r\n"},
    {"LoneCrsInARow", "a\r\rb\nc\r\n", "a\r\rb\r\nc\r\n"},
    {"CrLfAcrossReads", k65535 + "\r\nnext\n", k65535 + "\r\nnext\r\n"},
    {"LoneCrAtTheEndOfARead", k65535 + "\rz\n", k65535 + "\rz\r\n"},
    {"LineEndAtTheStartOfARead", k65535 + "\nnext", k65535 + "\r\nnext\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Files, SingleUser, ::testing::ValuesIn(kSingleUserCases),
                         [](const auto& info) { return std::string(info.param.name); });

class SingleUserRun : public DeliveryTest {};

TEST_F(SingleUserRun, NoSpoolFileNoJobNoLine) {
    scratch.write({"notes.txt", "To: x\n"});
    deliver_to_local_user(dir().c_str(), "alice");
    EXPECT_TRUE(host.jobs.empty());
    EXPECT_TRUE(console_text().empty());
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"notes.txt"});
}

TEST_F(SingleUserRun, EveryFileForTheUserPluralCount) {
    write_all({{"P00010.QDD", "m1\n"}, {"P00020.qdd", "m2\n"}, {"P00030.QDD", "m3\n"}});
    deliver_to_local_user(dir().c_str(), "alice");
    ASSERT_EQ(host.jobs.size(), 3u);
    std::vector<std::string> data;
    for (const auto& job : host.jobs) {
        EXPECT_EQ(job.recipients, std::vector<std::string>{"alice"});
        data.push_back(job.data);
    }
    std::sort(data.begin(), data.end());
    const std::string t = trace_line(host);
    EXPECT_EQ(data, (std::vector<std::string>{t + "m1\r\n", t + "m2\r\n", t + "m3\r\n"}));
    EXPECT_TRUE(scratch.names().empty());
    EXPECT_EQ(console_text(), std::vector<std::string>{"  - 3 messages delivered to 'alice'."});
}

TEST_F(SingleUserRun, NoJobKeepsFilesAndSaysNothing) {
    write_all({{"P00010.QDD", "m1\n"}, {"P00020.QDD", "m2\n"}});
    host.fail_job_create_after = 0;
    deliver_to_local_user(dir().c_str(), "alice");
    EXPECT_TRUE(host.jobs.empty());
    EXPECT_EQ(scratch.names(), (std::vector<std::string>{"P00010.QDD", "P00020.QDD"}));
    EXPECT_TRUE(console_text().empty());
}

TEST_F(SingleUserRun, JobCloseFailureKeepsSpoolFile) {
    write_all({{"P00010.QDD", "m1\n"}});
    host.fail_close_jobs = {0};
    deliver_to_local_user(dir().c_str(), "alice");
    ASSERT_EQ(host.jobs.size(), 1u);
    EXPECT_TRUE(host.jobs[0].disposed);
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"P00010.QDD"});
    EXPECT_EQ(console_text(), std::vector<std::string>{
                                  "  - P00010.QDD kept for the next run: the host did not take "
                                  "its queue job."});
}

TEST_F(SingleUserRun, JobWriteFailureKeepsSpoolFile) {
    write_all({{"P00010.QDD", "m1\n"}, {"P00020.QDD", "m2\n"}});
    host.fail_write_jobs = {1};
    deliver_to_local_user(dir().c_str(), "alice");
    ASSERT_EQ(host.jobs.size(), 2u);
    auto kept = scratch.names();
    ASSERT_EQ(kept.size(), 1u);
    const FakeJob& good = host.jobs[0].number == 0 ? host.jobs[0] : host.jobs[1];
    EXPECT_NE(good.data.find(kept[0] == "P00010.QDD" ? "m2" : "m1"), std::string::npos);
    auto lines = console_text();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "  - " + kept[0] +
                            " kept for the next run: the host did not take its "
                            "queue job.");
    EXPECT_EQ(lines[1], "  - 1 message delivered to 'alice'.");
}

TEST_F(SingleUserRun, SpoolFileRemovedOnlyAfterClose) {
    write_all({{"P00010.QDD", "m1\n"}, {"P00020.QDD", "m2\n"}});
    // Whether the job's own spool file was still there while the job closed
    // (the other file may or may not be gone yet: removals go on beside the run).
    std::vector<bool> own_file_there;
    host.on_job_close = [&](const FakeJob& job) {
        std::string own = job.data.find("m1") != std::string::npos ? "P00010.QDD" : "P00020.QDD";
        auto names = scratch.names();
        own_file_there.push_back(std::find(names.begin(), names.end(), own) != names.end());
    };
    deliver_to_local_user(dir().c_str(), "alice");
    EXPECT_EQ(own_file_there, (std::vector<bool>{true, true}));
    // Every removal is done by the time the run returns.
    EXPECT_TRUE(scratch.names().empty());
}

// A delivered file is emptied for a later message; a kept one stays whole and
// has no emptied twin; a file already emptied (one a crash left with its text)
// is no spool file: never delivered, and cut when the run first looks.
TEST_F(SingleUserRun, DeliveredFilesAreEmptiedAndAnEmptiedFileIsNeverDelivered) {
    write_all({{"P00010.QDD", "m1\n"},
               {"P00020.QDD", "m2\n"},
               {"P00030.QDE", "Subject: emptied before the crash was over\n"}});
    host.fail_close_jobs = {1};
    deliver_to_local_user(dir().c_str(), "alice");
    ASSERT_EQ(host.jobs.size(), 2u);
    auto kept = scratch.names();
    ASSERT_EQ(kept.size(), 1u);
    std::string delivered = kept[0] == "P00010.QDD" ? "P00020.QDD" : "P00010.QDD";
    EXPECT_TRUE(scratch.emptied(delivered));
    EXPECT_TRUE(scratch.emptied("P00030.QDE"));
    EXPECT_FALSE(scratch.emptied(kept[0]));
    for (const auto& job : host.jobs)
        EXPECT_EQ(job.data.find("emptied before"), std::string::npos);
}

// Past the room of the directory's pool, delivered files are removed.
TEST_F(SingleUserRun, PastThePoolsRoomDeliveredFilesAreRemoved) {
    std::vector<Spool> spools;
    char name[32];
    for (size_t i = 0; i + 1 < kSpoolPoolFiles; i++) {
        std::snprintf(name, sizeof name, "P%04zX0.QDE", i);
        spools.push_back({name, ""});
    }
    for (int i = 0; i < 3; i++) {
        std::snprintf(name, sizeof name, "PF00%d0.QDD", i);
        spools.push_back({name, "m\n"});
    }
    write_all(spools);
    deliver_to_local_user(dir().c_str(), "alice");
    EXPECT_EQ(host.jobs.size(), 3u);
    EXPECT_TRUE(scratch.names().empty());
    size_t emptied = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir()))
        emptied += entry.path().extension() == ".QDE";
    EXPECT_EQ(emptied, kSpoolPoolFiles);
}

// Jobs close on several threads at once; what each close decided is still
// said and done in the order of the files: the refused ones kept and named in
// that order, every other file gone, the count exact.
TEST_F(SingleUserRun, ConcurrentClosesKeepTheOrderOfTheirOutcomes) {
    constexpr int kFiles = 60;
    for (int i = 0; i < kFiles; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "P%05d.QDD", i + 1);
        scratch.write({name, std::string("Subject: ") + name + "\n\nbody\n"});
    }
    host.fail_close_jobs = {3, 4, 17, 40, 59};
    deliver_to_local_user(dir().c_str(), "alice");
    ASSERT_EQ(host.jobs.size(), static_cast<size_t>(kFiles));
    std::vector<std::string> expected, kept;
    for (const FakeJob& job : host.jobs) {
        if (job.accepted)
            continue;
        size_t at = job.data.find("Subject: ") + 9;
        std::string name = job.data.substr(at, 10);
        kept.push_back(name);
        expected.push_back("  - " + name +
                           " kept for the next run: the host did not take its queue job.");
    }
    expected.push_back("  - " + std::to_string(kFiles - 5) + " messages delivered to 'alice'.");
    EXPECT_EQ(console_text(), expected);
    std::vector<std::string> left = scratch.names();
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
}

TEST_F(SingleUserRun, UnreadableFileIsSkipped) {
    if (!scratch.write_unreadable("P00010.QDD"))
        GTEST_SKIP() << "no way to make a file unreadable here";
    deliver_to_local_user(dir().c_str(), "alice");
    EXPECT_TRUE(host.jobs.empty());
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"P00010.QDD"});
    EXPECT_TRUE(console_text().empty());
}

// Only the presence of a local user chooses the mode; its text is passed on as
// configured, even when empty.
struct DispatchCase {
    const char* name;
    const char* local_user;
    const char* default_user;
    std::vector<std::string> recipients;
    const char* copied;
};

void PrintTo(const DispatchCase& c, std::ostream* os) {
    *os << c.name;
}

class Dispatch : public DeliveryTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(Dispatch, ChoosesTheMode) {
    const auto& c = GetParam();
    scratch.write({"P00010.QDD", "To: bob@example.test\n\nhi\n"});
    deliver_spool_files(dir().c_str(), c.local_user, c.default_user, "", 0);
    ASSERT_EQ(host.jobs.size(), 1u);
    EXPECT_EQ(host.jobs[0].recipients, c.recipients);
    EXPECT_EQ(host.jobs[0].data, trace_line(host) + c.copied);
}

const DispatchCase kDispatchCases[] = {
    {"LocalUserSingleMode",
     "Carol Local",
     "postmaster",
     {"Carol Local"},
     "To: bob@example.test\r\n\r\nhi\r\n"},
    {"EmptyLocalUserIsPresent", "", nullptr, {""}, "To: bob@example.test\r\n\r\nhi\r\n"},
    {"NoLocalUserDistributes",
     nullptr,
     "postmaster",
     {"bob@example.test"},
     "To: bob@example.test\r\n\r\nhi\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Modes, Dispatch, ::testing::ValuesIn(kDispatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BothModesCase {
    const char* name;
    std::string spool;
};

void PrintTo(const BothModesCase& c, std::ostream* os) {
    *os << c.name;
}

class MixedLineEndsBetweenModes : public DeliveryTest,
                                  public ::testing::WithParamInterface<BothModesCase> {};

// One message gives the same job in both modes, every line ended by CR LF.
TEST_P(MixedLineEndsBetweenModes, SameJobInBothModes) {
    const std::string spool = "To: bob@example.test\n" + GetParam().spool;
    scratch.write({"P00010.QDD", spool});
    deliver_spool_files(dir().c_str(), "bob", nullptr, "", 0);
    scratch.write({"P00020.QDD", spool});
    deliver_spool_files(dir().c_str(), nullptr, nullptr, "", 0);
    ASSERT_EQ(host.jobs.size(), 2u);
    EXPECT_EQ(host.jobs[0].data, host.jobs[1].data);
    const std::string& data = host.jobs[1].data;
    for (size_t at = data.find('\n'); at != std::string::npos; at = data.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && data[at - 1] == '\r') << "bare LF at " << at;
    EXPECT_EQ(data, trace_line(host) + job_text(spool));
}

const BothModesCase kBothModesCases[] = {
    {"LfFile", "Subject: s\n\nbody\n"},
    {"CrLfFile", "Subject: s\r\n\r\nbody\r\n"},
    {"LongBodyLine", "\n" + std::string(20000, 'l') + "\nend\n"},
    {"LineLongerThanAPiece", "\n" + std::string(70000, 'p') + "\r\nend\n"},
    {"LineExactlyOnePiece", "\n" + std::string(8191, 'm') + "\r\nend\r\n"},
    {"NoLastLineEnd", "\nbody"},
    {"LoneCr", "\na\rb\n"},
};

INSTANTIATE_TEST_SUITE_P(Spools, MixedLineEndsBetweenModes, ::testing::ValuesIn(kBothModesCases),
                         [](const auto& info) { return std::string(info.param.name); });

class NulBytes : public DeliveryTest, public ::testing::WithParamInterface<const char*> {};

// NUL bytes cannot pass the host's text interface: the rest of the message
// goes, and the console and the host's log say how many were left out.
TEST_P(NulBytes, NulRemovalReportedOnConsoleAndLog) {
    const char* local_user = GetParam()[0] != '\0' ? GetParam() : nullptr;
    scratch.write({"P0A3F0.QDD", std::string("To: bob@example.test\n\nab\0cd\0\nef\n", 32)});
    deliver_spool_files(dir().c_str(), local_user, nullptr, "", 0);
    ASSERT_EQ(host.jobs.size(), 1u);
    EXPECT_EQ(host.jobs[0].data, trace_line(host) + "To: bob@example.test\r\n\r\nabcd\r\nef\r\n");
    const auto console = console_text();
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console[0], "  - 2 NUL bytes removed from message P0A3F0.QDD.");
    ASSERT_EQ(host.log_lines.size(), 1u);
    EXPECT_EQ(host.log_lines[0], "9101 10 QuorbinD: 2 NUL bytes removed from message P0A3F0.QDD.");
}

// A NUL is left out wherever it stands, also between a CR and its LF, and on
// either side of the copy's reads.
TEST_F(DeliveryTest, NulBytesLeftOutAcrossReadsAndLineEnds) {
    std::string spool = std::string(65535, 'x') + std::string("\0\r\0\nab\r", 7) +
                        std::string(65535 - 4, 'y') + std::string("\0\nc\0", 4);
    scratch.write({"P0A3F0.QDD", spool});
    deliver_to_local_user(dir().c_str(), "bob");
    ASSERT_EQ(host.jobs.size(), 1u);
    EXPECT_EQ(host.jobs[0].data, trace_line(host) + std::string(65535, 'x') + "\r\nab\r" +
                                     std::string(65535 - 4, 'y') + "\r\nc\r\n");
    const auto console = console_text();
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console[0], "  - 4 NUL bytes removed from message P0A3F0.QDD.");
}

// The copy reads the spool file in blocks: each kind of line end, a lone CR
// and a NUL must come out the same wherever a block's edge falls among them.
TEST_F(DeliveryTest, LineEndsCopiedAlikeAtEveryReadEdge) {
    const std::string tricky = std::string("a\r\nb\n\rc\0\r\0\nd\r\re\n\n\r", 19);
    std::string filler;
    while (filler.size() < 16384)
        filler += "To: bob@example.test\n";
    for (size_t shift = 0; shift <= tricky.size() + 2; shift++) {
        host.jobs.clear();
        std::string spool = filler.substr(0, 16384 - shift) + tricky + filler + tricky;
        scratch.write({"P0A3F0.QDD", spool});
        deliver_to_local_user(dir().c_str(), "bob");
        ASSERT_EQ(host.jobs.size(), 1u) << "shift " << shift;
        EXPECT_EQ(host.jobs[0].data, trace_line(host) + job_text(spool)) << "shift " << shift;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, NulBytes, ::testing::Values("bob", ""), [](const auto& info) {
    return std::string(info.param[0] != '\0' ? "SingleUser" : "Distributing");
});

} // namespace
} // namespace delivery_test
