// Session logs: one owner-only file per connection, lines in both directions,
// and never a password or other secret.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/fakes/freed_memory_watch.h"
#include "tests/platform/tcpip/loopback_server.h"
#include "tests/platform/tcpip/tcpip_fixture.h"

using namespace tcpip_test;
namespace fs = std::filesystem;

namespace {

// Checks what session logging leaves on disk by running short plain-text sessions against a
// loopback server and then looking into the log directory. A test points handle_ at a new TempDir
// before it opens a connection, since the settings have to be in place by then. scripted() plays
// the server's side of an exchange, while files_in() and read_file() fetch the result. Log
// contents are read after the Conn is gone, so that whatever is written at the close is there as
// well.
class SessionLogTest : public TcpipTest {
  protected:
    // Mode 1 switches logging on and "QD" becomes the start of the file names. The fixture's
    // TearDown switches it off again, so the next test does not inherit the directory.
    void enable_logs(const std::string& dir) {
        tcp_set_global_logging(handle_, dir.c_str(), "QD", 1);
    }
};

// The order of a directory_iterator is unspecified, so callers check that there is exactly one
// file before they use front(). The directory must exist, or the iterator throws.
std::vector<fs::path> files_in(const std::string& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files.push_back(entry.path());
    }
    return files;
}

// A file that can't be opened gives an empty string, which then fails the searches for expected
// lines.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A server that answers each expected client line with the paired reply.
LoopbackServer::Script scripted(std::vector<std::pair<std::string, std::string>> exchange) {
    // The exchange is captured by value because the script runs after scripted() has returned.
    return [exchange](ServerConn& s) {
        s.send("+OK hello\r\n");
        for (const auto& [expected, reply] : exchange) {
            std::string got = s.recv_line();
            EXPECT_EQ(got, expected);
            s.send(reply);
        }
        // Keeps the server's end open until the client leaves, and takes in bytes that get no
        // answer, such as an unfinished line.
        s.recv_all();
    };
}

} // namespace

TEST_F(SessionLogTest, SecretsAreMaskedAndNeverReachAnyLogFile) {
    // puts and wire are separate because calls and lines need not match: "PA" and "SS
    // split-secret\r\n" are two calls but one line for the server. Expected log lines end in a
    // bare \n, as the log leaves out the CR.
    struct Case {
        const char* what;
        std::vector<std::string> puts;                         // as the client sends them
        std::vector<std::pair<std::string, std::string>> wire; // line the server sees, reply
        std::vector<std::string> expected_lines;               // must be in the log
        std::vector<std::string> secrets;                      // must be nowhere
    };
    // Masking has to reach beyond the PASS line itself. Qu0ted-pw is starred twice in the server's
    // error and again in a later NOOP. For AUTH LOGIN the client's answers are starred while the
    // server's prompts stay readable, and the STAT after the final +OK is logged in full, which
    // shows that the masking ends with the exchange.
    const std::vector<Case> cases = {
        {"PASS",
         {"USER bob\r\n", "PASS s3cr3t-pw\r\n"},
         {{"USER bob\r\n", "+OK\r\n"}, {"PASS s3cr3t-pw\r\n", "+OK logged in\r\n"}},
         {"> USER bob\n", "> PASS ****\n", "< +OK logged in\n"},
         {"s3cr3t-pw"}},
        {"password quoted back by the server, and sent again in another line",
         {"USER bob\r\n", "PASS Qu0ted-pw\r\n", "NOOP Qu0ted-pw\r\n"},
         {{"USER bob\r\n", "+OK\r\n"},
          {"PASS Qu0ted-pw\r\n", "-ERR wrong password Qu0ted-pw for bob (Qu0ted-pw)\r\n"},
          {"NOOP Qu0ted-pw\r\n", "+OK\r\n"}},
         {"> PASS ****\n", "< -ERR wrong password **** for bob (****)\n", "> NOOP ****\n"},
         {"Qu0ted-pw"}},
        {"lower-case pass with blanks in the password",
         {"pass two words\r\n"},
         {{"pass two words\r\n", "-ERR no\r\n"}},
         {"> pass ****\n", "< -ERR no\n"},
         {"two words", "two", "words"}},
        {"PASS sent in two calls",
         {"PA", "SS split-secret\r\n"},
         {{"PASS split-secret\r\n", "+OK\r\n"}},
         {"> PASS ****\n"},
         {"split-secret"}},
        {"APOP digest",
         {"APOP bob c4ca4238a0b923820dcc509a6f75849b\r\n"},
         {{"APOP bob c4ca4238a0b923820dcc509a6f75849b\r\n", "+OK\r\n"}},
         {"> APOP bob ****\n"},
         {"c4ca4238a0b923820dcc509a6f75849b"}},
        {"AUTH with initial response",
         {"AUTH PLAIN AGJvYgBwbGFpbnNlY3JldA==\r\n", "STAT\r\n"},
         {{"AUTH PLAIN AGJvYgBwbGFpbnNlY3JldA==\r\n", "+OK\r\n"}, {"STAT\r\n", "+OK 0 0\r\n"}},
         {"> AUTH PLAIN ****\n", "> STAT\n"},
         {"AGJvYgBwbGFpbnNlY3JldA=="}},
        {"AUTH with continuations",
         {"AUTH LOGIN\r\n", "Ym9i\r\n", "bG9naW5zZWNyZXQ=\r\n", "STAT\r\n"},
         {{"AUTH LOGIN\r\n", "+ VXNlcm5hbWU6\r\n"},
          {"Ym9i\r\n", "+ UGFzc3dvcmQ6\r\n"},
          {"bG9naW5zZWNyZXQ=\r\n", "+OK\r\n"},
          {"STAT\r\n", "+OK 0 0\r\n"}},
         {"> AUTH LOGIN\n", "< + UGFzc3dvcmQ6\n", "> ****\n", "> STAT\n"},
         {"bG9naW5zZWNyZXQ=", "Ym9i"}},
    };
    for (const Case& c : cases) {
        TempDir logs;
        enable_logs(logs.path());
        {
            // conn is declared after server and so is destroyed first; its close lets the script's
            // recv_all() finish before the server is taken down.
            LoopbackServer server(scripted(c.wire));
            Conn conn(handle_, 5);
            ASSERT_TRUE(conn.open("127.0.0.1", server.port())) << c.what;
            EXPECT_EQ(conn.gets(), "+OK hello\r\n");
            for (const std::string& text : c.puts) {
                ASSERT_GT(conn.puts(text.c_str()), 0) << c.what;
                // Only a finished line gets a reply. A read after "PA" would wait out the 5
                // seconds and fail, because the server is still waiting for the line's end.
                if (text.back() == '\n') {
                    EXPECT_FALSE(conn.gets().empty()) << c.what;
                }
            }
        }
        auto files = files_in(logs.path());
        ASSERT_EQ(files.size(), 1u) << c.what;
        std::string log = read_file(files.front());
        EXPECT_NE(log.find("< +OK hello\n"), std::string::npos) << log;
        for (const std::string& line : c.expected_lines) {
            EXPECT_NE(log.find(line), std::string::npos) << c.what << ": " << line << "\n" << log;
        }
        for (const auto& file : files) {
            std::string content = read_file(file);
            for (const std::string& secret : c.secrets) {
                EXPECT_EQ(content.find(secret), std::string::npos) << c.what << ": " << secret;
            }
        }
    }
}

// A sent line is held until its end; the holding buffer kept the PASS line
// after it was logged masked (a shorter command overwrote only its start), and
// went back to the heap with the password in it when the connection ended; a
// long line left its start behind in each smaller buffer it outgrew.
TEST_F(SessionLogTest, PasswordStayedInTheHeldLineBufferAfterItWasLogged) {
    // The pieces leave out the start of the password, since a later line may overwrite the front
    // of the buffer. "STAT\r\n" covers bytes 0 to 5, while "7qL2xN9vRt" starts at byte 8 of its
    // PASS line and would survive. The long password is watched at both ends: a smaller buffer
    // that was outgrown holds just the start, the final one holds the end too.
    struct Case {
        const char* what;
        const char* pass;                // the PASS line
        std::vector<const char*> pieces; // parts of the password that must not be freed
        const char* after;               // what follows the PASS line, if anything
    };
    const std::vector<Case> cases = {
        {"shorter command after it", "PASS Pw-7qL2xN9vRt\r\n", {"7qL2xN9vRt"}, "STAT\r\n"},
        {"unfinished line after it", "PASS Pw-7qL2xN9vRt\r\n", {"7qL2xN9vRt"}, "NO"},
        {"nothing after it", "PASS Pw-7qL2xN9vRt\r\n", {"7qL2xN9vRt"}, ""},
        {"long password",
         "PASS Lp-A1b2C3d4E5f6G7h8J9k0M1n2P3q4R5s6T7u8V9w\r\n",
         {"A1b2C3d4E5f6G7", "R5s6T7u8V9w"},
         "STAT\r\n"},
    };
    for (const Case& c : cases) {
        TempDir logs;
        enable_logs(logs.path());
        // The server answers STAT only. "NO" has no line end, so it is still being held when the
        // connection closes, and waiting for a reply would time out.
        bool stat = std::string(c.after) == "STAT\r\n";
        std::vector<std::pair<std::string, std::string>> wire = {{c.pass, "+OK\r\n"}};
        if (stat)
            wire.push_back({"STAT\r\n", "+OK 0 0\r\n"});
        LoopbackServer server(scripted(wire));
        // Starts after wire and the script are built, because the temporary copies of the password
        // made there are freed by the end of those statements and would be found. wire itself
        // lives until the end of the round, after the results have been read.
        freed_memory_watch::FreedMemoryWatch watch(c.pieces);
        {
            Conn conn(handle_, 5);
            ASSERT_TRUE(conn.open("127.0.0.1", server.port())) << c.what;
            EXPECT_EQ(conn.gets(), "+OK hello\r\n");
            ASSERT_GT(conn.puts(c.pass), 0) << c.what;
            EXPECT_EQ(conn.gets(), "+OK\r\n");
            if (c.after[0] != '\0') {
                ASSERT_GT(conn.puts(c.after), 0) << c.what;
            }
            if (stat) {
                EXPECT_EQ(conn.gets(), "+OK 0 0\r\n");
            }
        }
        // Checked once conn is gone, because closing the connection is the last chance for its
        // buffers to be freed.
        for (size_t k = 0; k < c.pieces.size(); ++k)
            EXPECT_EQ(watch.found(static_cast<int>(k)), 0) << c.what << ": " << c.pieces[k];
        auto files = files_in(logs.path());
        ASSERT_EQ(files.size(), 1u) << c.what;
        // The line must still have been logged in masked form; without this, a log that skipped
        // PASS altogether would pass.
        EXPECT_NE(read_file(files.front()).find("> PASS ****\n"), std::string::npos) << c.what;
    }
}

TEST_F(SessionLogTest, LogFileIsOwnerOnlyAndNamedAfterTheTag) {
    TempDir logs;
    enable_logs(logs.path());
    LoopbackServer server([](ServerConn& s) { s.send("+OK\r\n"); });
    {
        Conn conn(handle_, 5);
        ASSERT_TRUE(conn.open("127.0.0.1", server.port()));
        EXPECT_EQ(conn.gets(), "+OK\r\n");
    }
    auto files = files_in(logs.path());
    ASSERT_EQ(files.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(files.front().c_str(), &st), 0);
    // The nine permission bits must be exactly 0600. A file created with 0666 under the common
    // umask 022 would end up as 0644 and fail here.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string name = files.front().filename().string();
    // rfind with position 0 can match at the very start only, which makes it a prefix test.
    EXPECT_EQ(name.rfind("QD-", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".log") << name;
}

TEST_F(SessionLogTest, EachConnectionWritesItsOwnFile) {
    TempDir logs;
    enable_logs(logs.path());
    LoopbackServer server([](ServerConn& s) { s.send("+OK\r\n"); });
    // The three connections share handle, tag and directory, so the rest of the file name has to
    // tell them apart; a reused name would leave fewer than three files.
    for (int i = 0; i < 3; ++i) {
        Conn conn(handle_, 5);
        ASSERT_TRUE(conn.open("127.0.0.1", server.port()));
        EXPECT_EQ(conn.gets(), "+OK\r\n");
    }
    EXPECT_EQ(files_in(logs.path()).size(), 3u);
}

// Either setting is enough to keep logging off: mode 0 with a usable directory, or mode 1 with an
// empty one.
TEST_F(SessionLogTest, NoLogWithoutModeOrDirectory) {
    struct Case {
        const char* what;
        bool give_directory;
        int mode;
    };
    const Case cases[] = {{"mode 0", true, 0}, {"no directory", false, 1}};
    for (const Case& c : cases) {
        TempDir logs;
        tcp_set_global_logging(handle_, c.give_directory ? logs.path().c_str() : "", "QD", c.mode);
        LoopbackServer server([](ServerConn& s) { s.send("+OK\r\n"); });
        Conn conn(handle_, 5);
        ASSERT_TRUE(conn.open("127.0.0.1", server.port())) << c.what;
        EXPECT_EQ(conn.gets(), "+OK\r\n") << c.what;
        // Closes before looking, so that a log written as late as the close would be noticed too.
        conn.release();
        EXPECT_TRUE(files_in(logs.path()).empty()) << c.what;
    }
}

// A log that can't be created must not make the open or the read fail, and the library must not
// create the missing directory itself.
TEST_F(SessionLogTest, UnwritableDirectoryCostsTheLogNotTheConnection) {
    TempDir logs;
    std::string missing = logs.path() + "/does-not-exist";
    enable_logs(missing);
    LoopbackServer server([](ServerConn& s) { s.send("+OK\r\n"); });
    Conn conn(handle_, 5);
    ASSERT_TRUE(conn.open("127.0.0.1", server.port()));
    EXPECT_EQ(conn.gets(), "+OK\r\n");
    EXPECT_FALSE(fs::exists(missing));
}
