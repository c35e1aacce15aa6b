// A spool file is taken by the delivery ("*.QDD") only once it is whole and on
// disk: a download cut off, by the server or by a crash, must never leave a
// file that is delivered as a message, since the message itself stays on the
// server and comes again with the next poll.  Until a session's files are on
// disk, its marker ("SPOOLING.QDM") stands beside them and names the spool
// files that were there before; a crash's survivor removes the others.
#include <mutex>
#include <regex>

#include "pop3/spool_file.h"
#include "pop3/spool_marker.h"
#include "tests/pop3/pop3_fixture.h"

using namespace pop3test;

namespace {

using V = std::vector<std::string>;
using S = std::vector<FakeStep>;

namespace fs = std::filesystem;

const std::regex kFinalName("P[0-9A-F]{4}[0-9]\\.QDD");
const char kMarker[] = "SPOOLING.QDM";

// The login, STAT and LIST of n messages of 100 octets.
S listed(int n) {
    std::string list = "+OK\r\n";
    for (int i = 1; i <= n; i++)
        list += std::to_string(i) + " 100\r\n";
    return login_ok() + S{recv(),
                          send("+OK " + std::to_string(n) + " " + std::to_string(100 * n) + "\r\n"),
                          recv(), send(list + ".\r\n")};
}

// The scratch directory's names, sorted into spool files and the marker;
// anything else is kept apart.
struct SpoolNames {
    V final_names;
    bool marker = false;
    V other;
};

SpoolNames sort_names(const V& names) {
    SpoolNames out;
    for (const auto& n : names) {
        if (std::regex_match(n, kFinalName))
            out.final_names.push_back(n);
        else if (n == kMarker)
            out.marker = true;
        else
            out.other.push_back(n);
    }
    return out;
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the scratch directory held at the moments the server's scripts chose.
struct Observations {
    std::mutex lock;
    fs::path dir;
    std::vector<std::pair<std::string, SpoolNames>> seen;
};
Observations g_observed;

V names_in(const fs::path& dir) {
    V out;
    for (auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    return out;
}

FakeStep observe(std::string moment) {
    return run([moment] {
        std::lock_guard<std::mutex> hold(g_observed.lock);
        g_observed.seen.emplace_back(moment, sort_names(names_in(g_observed.dir)));
    });
}

class SpoolDurability : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        std::lock_guard<std::mutex> hold(g_observed.lock);
        g_observed.dir = scratch;
        g_observed.seen.clear();
    }
    // Read after the session, when the server's thread is done with them.
    const std::vector<std::pair<std::string, SpoolNames>>& seen() const { return g_observed.seen; }
};

struct InterruptCase {
    const char* name;
    S script;          // after the LIST of two messages
    V transcript;      // what the client sent after LIST
    int complete_file; // spool files of messages stored whole
};

class ServerBreaksOff : public SpoolDurability,
                        public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(ServerBreaksOff, InterruptedDownloadLeavesNoDeliverableSpoolFile) {
    const auto& c = GetParam();
    server.add_connection(FakeScript(listed(2) + c.script));
    EXPECT_EQ(run_session(), -1);
    EXPECT_EQ(server.lines(0), (login_lines() + V{"STAT", "LIST"} + c.transcript));
    SpoolNames names = sort_names(spool_names());
    EXPECT_FALSE(names.marker) << "the session's files are settled or gone";
    EXPECT_TRUE(names.other.empty());
    ASSERT_EQ(static_cast<int>(names.final_names.size()), c.complete_file);
    if (c.complete_file == 1) {
        EXPECT_EQ(spool_contents(), V{"first\n"});
    }
}

std::vector<InterruptCase> interrupt_rows() {
    const std::string big = std::string(200 * 1024, 'z');
    const S first_done = {recv(), send(retr_reply({"first"})), recv(), send("+OK\r\n")};
    const V first_lines = {"RETR 1", "DELE 1"};
    return {
        {"ResetAfterRetrReply",
         {recv(), send("+OK message follows\r\n"), reset_connection()},
         {"RETR 1"},
         0},
        {"ResetInText",
         {recv(), send("+OK message follows\r\nSubject: cut\r\n\r\nhalf of"), reset_connection()},
         {"RETR 1"},
         0},
        // More text than the writer buffers has reached the file.
        {"ResetInALargeText",
         {recv(), send("+OK message follows\r\nSubject: big\r\n\r\n" + big + "\r\n" + big),
          pause_ms(100), reset_connection()},
         {"RETR 1"},
         0},
        {"HangUpInText",
         {recv(), send("+OK message follows\r\nSubject: cut\r\n"), hang_up()},
         {"RETR 1"},
         0},
        {"RetrRefused",
         {recv(), send("-ERR no such message\r\n"), recv(), send("+OK bye\r\n")},
         {"RETR 1", "QUIT"},
         0},
        {"SecondMessageCutOff",
         first_done +
             S{recv(), send("+OK message follows\r\nSubject: second\r\n"), reset_connection()},
         first_lines + V{"RETR 2"}, 1},
    };
}

INSTANTIATE_TEST_SUITE_P(Pop3Session, ServerBreaksOff, ::testing::ValuesIn(interrupt_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy of the scratch directory as a crash at this moment would leave it
// (names and texts), recovered as the next run does; what is left.
SpoolNames recovered_copy(const fs::path& dir) {
    fs::path copy = dir.string() + ".crashed";
    fs::remove_all(copy);
    fs::copy(dir, copy);
    spool_marker::recover(copy.string().c_str());
    SpoolNames left = sort_names(names_in(copy));
    fs::remove_all(copy);
    return left;
}

FakeStep observe_crash(std::string moment) {
    return run([moment] {
        std::lock_guard<std::mutex> hold(g_observed.lock);
        g_observed.seen.emplace_back(moment, sort_names(names_in(g_observed.dir)));
        g_observed.seen.emplace_back(moment + ", recovered", recovered_copy(g_observed.dir));
    });
}

// What a crash at any moment of a download would leave: while the text is
// coming in, and until every file of the session has been forced to disk just
// before QUIT, the marker stands beside the files, and a crash's survivor
// removes every spool file it does not name, leaving the whole file of an
// earlier run; the marker is gone before QUIT.
TEST_F(SpoolDurability, SpoolFilesAreMarkedUnfinishedUntilTheyAreOnDisk) {
    const std::string earlier = "Subject: whole, of an earlier run\n\ndone\n";
    std::ofstream(scratch / "P55550.QDD", std::ios::binary) << earlier;
    const std::string big = std::string(200 * 1024, 'q');
    S steps = listed(2) + S{recv(),
                            observe_crash("first, RETR sent"),
                            send("+OK message follows\r\nline 1\r\n"),
                            pause_ms(50),
                            observe_crash("first, in its text"),
                            send(big + "\r\n.\r\n"),
                            recv(),
                            observe_crash("first, DELE sent"),
                            send("+OK\r\n"),
                            recv(),
                            send("+OK message follows\r\n" + big + "\r\n"),
                            pause_ms(50),
                            observe_crash("second, in a large text"),
                            send("end\r\n.\r\n"),
                            recv(),
                            send("+OK\r\n"),
                            recv(),
                            observe_crash("QUIT sent"),
                            send("+OK bye\r\n")};
    server.add_connection(FakeScript(steps));
    EXPECT_EQ(run_session(), 2);

    struct Expected {
        std::string moment;
        size_t final_names; // the earlier run's file among them
        bool marker;
    };
    std::vector<Expected> expected;
    for (const auto& [moment, files] :
         std::vector<std::pair<std::string, size_t>>{{"first, RETR sent", 2},
                                                     {"first, in its text", 2},
                                                     {"first, DELE sent", 2},
                                                     {"second, in a large text", 3}}) {
        expected.push_back({moment, files, true});
        expected.push_back({moment + ", recovered", 1, false});
    }
    expected.push_back({"QUIT sent", 3, false});
    expected.push_back({"QUIT sent, recovered", 3, false});
    ASSERT_EQ(seen().size(), expected.size());
    for (size_t i = 0; i < seen().size(); i++) {
        const auto& [moment, names] = seen()[i];
        EXPECT_EQ(moment, expected[i].moment);
        EXPECT_EQ(names.final_names.size(), expected[i].final_names) << moment;
        EXPECT_EQ(names.marker, expected[i].marker) << moment;
        EXPECT_TRUE(names.other.empty()) << moment;
        EXPECT_EQ(std::count(names.final_names.begin(), names.final_names.end(), "P55550.QDD"), 1)
            << moment;
    }
    EXPECT_EQ(read_text(scratch / "P55550.QDD"), earlier);
    SpoolNames after = sort_names(spool_names());
    EXPECT_FALSE(after.marker);
    EXPECT_EQ(spool_contents(), (V{earlier, "line 1\n" + big + "\n", big + "\nend\n"}));
}

// A refused RETR leaves the file made for its text unfinished.  The session
// still settles its other files and removes the marker before QUIT, so the
// unfinished file must be gone by then: a crash after the marker's removal
// would otherwise leave an empty file under a spool file's final name.
TEST_F(SpoolDurability, RefusedRetrLeavesNoFileWhenTheMarkerGoes) {
    const std::string capa = "+OK capabilities\r\nUSER\r\nPIPELINING\r\n.\r\n";
    for (int pipelining : {0, 1}) {
        SCOPED_TRACE(pipelining ? "pipelined" : "lock-step");
        g_state.pipelining = static_cast<uint8_t>(pipelining);
        // Pipelined, the second RETR's reply is still owed and read before QUIT.
        S refused = pipelining ? S{recv(), send(capa), recv(2),
                                   send("-ERR no such message\r\n-ERR no such message\r\n")}
                               : S{recv(), send("-ERR no such message\r\n")};
        S script = listed(2) + refused + S{recv(), observe_crash("QUIT sent"), send("+OK bye\r\n")};
        server.add_connection(FakeScript(script));
        {
            std::lock_guard<std::mutex> hold(g_observed.lock);
            g_observed.seen.clear();
        }
        EXPECT_EQ(run_session(), -1);
        EXPECT_EQ(server.lines(pipelining).back(), "QUIT");
        ASSERT_EQ(seen().size(), 2u);
        for (const auto& [moment, names] : seen()) {
            EXPECT_FALSE(names.marker) << moment;
            EXPECT_TRUE(names.final_names.empty()) << moment;
        }
    }
}

struct LeftoverCase {
    const char* name;
    S script;
    int result;
    V spooled; // the new messages' files
};

class LeftoverSpoolFile : public SpoolDurability,
                          public ::testing::WithParamInterface<LeftoverCase> {};

// A crash in the middle of a download, under an older version, left an
// unfinished working file behind; its message was never deleted, so it is
// fetched again, and the remnant must go before it could ever be mistaken for
// a message.  Completed files and anything else in the directory are the
// delivery's and stay.
TEST_P(LeftoverSpoolFile, LeftoverPartialSpoolFileIsRemovedAtSessionStart) {
    const auto& c = GetParam();
    std::ofstream(scratch / "P12340.QDT", std::ios::binary) << "Subject: cut short\n\nhal";
    std::ofstream(scratch / "PBEEF3.qdt", std::ios::binary) << "";
    std::ofstream(scratch / "P55550.QDD", std::ios::binary) << "Subject: whole\n\ndone\n";
    std::ofstream(scratch / "notes.txt", std::ios::binary) << "keep\n";
    server.add_connection(FakeScript(c.script));
    EXPECT_EQ(run_session(), c.result);

    ASSERT_EQ(seen().size(), 1u);
    const auto& [moment, then] = seen().front();
    for (const char* remnant : {"P12340.QDT", "PBEEF3.qdt"})
        EXPECT_EQ(std::count(then.other.begin(), then.other.end(), remnant), 0)
            << remnant << " was still there when " << moment;
    SpoolNames names = sort_names(spool_names());
    EXPECT_FALSE(names.marker);
    EXPECT_FALSE(fs::exists(scratch / "PBEEF3.qdt"));
    EXPECT_EQ(names.other, V{"notes.txt"});
    EXPECT_EQ(read_text(scratch / "notes.txt"), "keep\n");
    EXPECT_EQ(read_text(scratch / "P55550.QDD"), "Subject: whole\n\ndone\n");
    V contents;
    for (const auto& n : names.final_names)
        if (n != "P55550.QDD")
            contents.push_back(read_text(scratch / n));
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, c.spooled);
}

std::vector<LeftoverCase> leftover_rows() {
    return {
        {"FetchedAgain",
         listed(1) + S{recv(), observe("RETR was sent"), send(retr_reply({"again"})), recv(),
                       send("+OK\r\n"), recv(), send("+OK\r\n")},
         1,
         {"again\n"}},
        {"EmptyMailbox",
         login_ok() +
             S{recv(), observe("STAT was sent"), send("+OK 0 0\r\n"), recv(), send("+OK\r\n")},
         0,
         {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Pop3Session, LeftoverSpoolFile, ::testing::ValuesIn(leftover_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

class SpoolFileNames : public ::testing::Test {
  protected:
    void SetUp() override {
        // Memory-backed where there is such a place: one test makes 64000 files.
        std::error_code ec;
        fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        dir = base / ("qb-spool-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Every name of attempt 0 is taken by a completed file: the new file goes to a
// later attempt, and nothing that was there is touched.
TEST_F(SpoolFileNames, CandidateTakenUnderTheFinalNameIsSkipped) {
    char name[32];
    for (unsigned n = 0; n < 64000; n++) {
        std::snprintf(name, sizeof name, "P%04X0.QDD", n);
        std::ofstream(dir / name, std::ios::binary) << "";
    }
    SpoolBatch batch;
    SpoolFile file;
    ASSERT_TRUE(file.create(dir.string().c_str(), batch));
    std::string final_name = fs::path(file.path()).filename().string();
    EXPECT_TRUE(std::regex_match(final_name, kFinalName)) << final_name;
    EXPECT_NE(final_name[5], '0') << final_name;
    file.write("text\n", 5);
    ASSERT_TRUE(file.finish(batch));
    ASSERT_TRUE(batch.settle());
    EXPECT_EQ(read_text(dir / final_name), "text\n");
    // Every earlier file is still there, empty as it was written; the marker is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 64001);
    std::snprintf(name, sizeof name, "P%.4s0.QDD", final_name.c_str() + 1);
    EXPECT_EQ(read_text(dir / name), "");
}

// Every name of attempt 0 is a link to nowhere: the new file goes to a later
// attempt, and no link is written through or replaced.
TEST_F(SpoolFileNames, CandidateTakenByALinkIsSkipped) {
    char name[32];
    for (unsigned n = 0; n < 64000; n++) {
        std::snprintf(name, sizeof name, "P%04X0.QDD", n);
        fs::create_symlink(dir / ("target" + std::to_string(n)), dir / name);
    }
    SpoolBatch batch;
    SpoolFile file;
    ASSERT_TRUE(file.create(dir.string().c_str(), batch));
    std::string final_name = fs::path(file.path()).filename().string();
    EXPECT_NE(final_name[5], '0') << final_name;
    file.write("text\n", 5);
    ASSERT_TRUE(file.finish(batch));
    ASSERT_TRUE(batch.settle());
    EXPECT_EQ(read_text(dir / final_name), "text\n");
    std::snprintf(name, sizeof name, "P%.4s0.QDD", final_name.c_str() + 1);
    EXPECT_TRUE(fs::is_symlink(dir / name));
    EXPECT_FALSE(fs::exists(dir / name)) << "a link's target is never made";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 64001);
}

// Files of a batch that is given up (the session ended before it could make
// them durable) go with it, and so does the marker; a batch whose sync fails
// keeps none of its files either.
TEST_F(SpoolFileNames, FilesOfABatchNotSettledAreRemovedWithTheMarker) {
    {
        SpoolBatch batch;
        SpoolFile file;
        ASSERT_TRUE(file.create(dir.string().c_str(), batch));
        std::string path = file.path();
        file.write("abandoned\n", 10);
        ASSERT_TRUE(file.finish(batch));
        EXPECT_TRUE(fs::exists(path));
        EXPECT_TRUE(fs::exists(dir / kMarker));
    }
    EXPECT_TRUE(names_in(dir).empty());

    SpoolBatch batch;
    SpoolFile file;
    ASSERT_TRUE(file.create(dir.string().c_str(), batch));
    file.write("whole\n", 6);
    ASSERT_TRUE(file.finish(batch));
    batch.add((dir / "P00000.QDD").string()); // never written
    EXPECT_FALSE(batch.settle());
    EXPECT_TRUE(names_in(dir).empty());
}

// A directory where no marker can be put takes no spool file: the download
// is refused before a file exists whose state a crash could not tell.
TEST_F(SpoolFileNames, NoFileIsMadeWhereTheMarkerCannotBePut) {
    fs::create_directory(dir / kMarker); // something else of the marker's name
    SpoolBatch batch;
    SpoolFile file;
    EXPECT_FALSE(file.create(dir.string().c_str(), batch));
    EXPECT_EQ(names_in(dir), V{kMarker});
}

struct RecoveryCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // name, text
    V left;
};

class SpoolRecovery : public SpoolFileNames, public ::testing::WithParamInterface<RecoveryCase> {};

// What the next run makes of what a crash left: the spool files that the
// marker does not name go (a session's, whose messages were not deleted),
// those it names stay, and so does anything that is no spool file.  A marker
// that is not whole tells nothing, and no file is removed on its word.
TEST_P(SpoolRecovery, OnlyTheFilesOfTheSessionCutOffGo) {
    for (const auto& [name, text] : GetParam().files)
        std::ofstream(dir / name, std::ios::binary) << text;
    EXPECT_EQ(remove_unfinished_spool_files(dir.string().c_str()), 0);
    V left = names_in(dir);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, GetParam().left);
}

const RecoveryCase kRecoveryCases[] = {
    {"NoMarkerLeavesEveryFile",
     {{"P11110.QDD", "whole\n"}, {"P22220.QDD", "whole\n"}},
     {"P11110.QDD", "P22220.QDD"}},
    {"FilesTheMarkerDoesNotNameGo",
     {{kMarker, "P11110.QDD\n.\n"},
      {"P11110.QDD", "whole, of an earlier run\n"},
      {"P22220.QDD", "half of"},
      {"P33331.QDD", ""},
      {"P44440.QDE", ""},
      {"notes.txt", "keep\n"}},
     {"P11110.QDD", "P44440.QDE", "notes.txt"}},
    {"AnEmptyListNamesNoFile", {{kMarker, ".\n"}, {"P22220.QDD", "half of"}}, {}},
    {"AMarkerWithoutItsEndTellsNothing",
     {{kMarker, "P11110.QDD\n"}, {"P11110.QDD", "whole\n"}, {"P22220.QDD", "whole\n"}},
     {"P11110.QDD", "P22220.QDD"}},
    {"AMarkerCutOffBeforeItWasPutGoesAlone",
     {{"SPOOLING.QDN", "P1111"}, {"P22220.QDD", "whole\n"}},
     {"P22220.QDD"}},
};

INSTANTIATE_TEST_SUITE_P(Crash, SpoolRecovery, ::testing::ValuesIn(kRecoveryCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
