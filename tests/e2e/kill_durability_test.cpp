// No message is lost when the host is killed at any point of a poll: the host
// is killed (SIGKILL) at a chosen step, then polled again until the server's
// mailbox and the scratch directory are empty, and every message must be in
// its Maildirs.  A second copy is allowed only where the message was in two
// places at the moment of the kill: in the host's queue (a Maildir, or the
// queue's journal, which the next start delivers from) and still in a spool
// file, or (single-user mailboxes, which have no Message-ID memory) in a spool
// file and still on the server because QUIT had not been committed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/socket.h>

#include "tests/e2e/host_process.h"
#include "tests/fakes/stateful_pop3_server.h"

namespace {

using e2e::BaseDir;
using e2e::HostProcess;

constexpr int kSeeded = 30;
constexpr int kKilled = -1000 - SIGKILL; // HostProcess::wait for a death by SIGKILL
const std::vector<std::string> kUsers = {"alice", "bob", "carol"};
const std::string kTrace = "Received: from POP3D by mx.example.org with QuorbinD (v4.90.215); ";

enum class Mode { SINGLE_USER, DISTRIBUTING };

struct Seed {
    std::string wire;            // as the server holds it (CR LF)
    std::set<std::string> users; // the Maildirs it must reach
    std::string stored;          // a Maildir file's text after the trace line
    std::string spooled;         // a spool file's text
};

std::string lf_only(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r')
            out += c;
    return out;
}

// Recipients of a distributing mailbox come by turns from To, Cc, Bcc (two users at once).
std::string recipient_headers(int i, std::set<std::string>* users) {
    switch (i % 3) {
    case 0:
        *users = {"alice"};
        return "To: Alice <alice@example.org>\r\n";
    case 1:
        *users = {"bob", "carol"};
        return "To: bob@example.org\r\nCc: \"Carol C\" <carol@example.org>, x@far.example\r\n";
    default:
        *users = {"carol"};
        return "To: someone@far.example\r\nBcc: carol@example.org\r\n";
    }
}

std::vector<Seed> make_seeds(Mode mode, size_t big_index = SIZE_MAX) {
    std::vector<Seed> seeds;
    for (int i = 0; i < kSeeded; i++) {
        Seed s;
        std::string rcpt = recipient_headers(i, &s.users);
        if (mode == Mode::SINGLE_USER)
            s.users = {"alice"};
        std::string n = std::to_string(i);
        s.wire = "Message-ID: <seed" + n +
                 "@remote.example>\r\nFrom: Sender <s@remote.example>\r\n" + rcpt +
                 "Subject: seed " + n + "\r\n\r\nbody of seed " + n +
                 "\r\n.a line that begins with a dot\r\n\r\nlast line " + n + "\r\n";
        if (static_cast<size_t>(i) == big_index)
            for (int line = 0; line < 4000; line++)
                s.wire += "filler " + std::to_string(line) + std::string(70, 'x') + "\r\n";
        s.spooled = lf_only(s.wire);
        s.stored = s.spooled;
        seeds.push_back(std::move(s));
    }
    return seeds;
}

// Which seed a text is, or -1.
int seed_of(const std::vector<Seed>& seeds, const std::string& text, bool spool_form) {
    for (size_t i = 0; i < seeds.size(); i++)
        if ((spool_form ? seeds[i].spooled : seeds[i].stored) == text)
            return static_cast<int>(i);
    return -1;
}

bool is_spool_file(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".QDD") == 0;
}

// While a session writes, its marker stands in its spool directory and names
// the spool files that were there before; the others are the session's, not
// yet whole, and the next run removes them.
const char kMarker[] = "SPOOLING.QDM";
constexpr uint32_t kSpoolDirEvents = IN_OPEN | IN_DELETE;

// The spool files of the directory that holds name (a path below the scratch
// directory) that a marker there says are unfinished.
bool marked_unfinished(const std::string& scratch, const std::string& name) {
    std::string dir = (std::filesystem::path(scratch) / name).parent_path().string();
    std::string marker = e2e::read_file(dir + "/" + kMarker);
    if (marker.empty())
        return false;
    std::string base = std::filesystem::path(name).filename().string();
    return marker.find(base + "\n") == std::string::npos;
}

// Where the messages are at one moment.
struct Whereabouts {
    std::map<std::string, std::map<int, int>> mail; // user -> seed -> copies
    std::vector<std::string> strangers;             // Maildir files that are no seed
    std::set<int> spooled;
    std::set<int> journaled; // its data is in the queue's journal
    int unknown_spool_files = 0;
    std::set<int> on_server;

    std::set<int> in_mail() const {
        std::set<int> all;
        for (const auto& [user, copies] : mail)
            for (const auto& [seed, n] : copies)
                all.insert(seed);
        return all;
    }
};

void read_maildirs(const BaseDir& base, const std::vector<Seed>& seeds, Whereabouts* w) {
    for (const auto& user : e2e::list_dir(base.file("mail"))) {
        std::string dir = base.file("mail/" + user + "/new/");
        for (const auto& name : e2e::list_dir(dir)) {
            std::string data = e2e::read_file(dir + name);
            size_t eol = data.find('\n');
            int seed = data.compare(0, kTrace.size(), kTrace) == 0 && eol != std::string::npos
                           ? seed_of(seeds, data.substr(eol + 1), false)
                           : -1;
            if (seed < 0)
                w->strangers.push_back(user + "/new/" + name + " (" + std::to_string(data.size()) +
                                       " bytes)");
            else
                w->mail[user][seed]++;
        }
    }
}

Whereabouts locate(const BaseDir& base, const StatefulPop3Server& server,
                   const std::vector<Seed>& seeds) {
    Whereabouts w;
    read_maildirs(base, seeds, &w);
    for (const auto& name : e2e::list_files_below(base.scratch)) {
        if (!is_spool_file(name) || marked_unfinished(base.scratch, name))
            continue;
        int seed = seed_of(seeds, e2e::read_file(base.scratch + "/" + name), true);
        if (seed < 0)
            w.unknown_spool_files++;
        else
            w.spooled.insert(seed);
    }
    for (const auto& text : server.messages()) {
        for (size_t i = 0; i < seeds.size(); i++)
            if (seeds[i].wire == text)
                w.on_server.insert(static_cast<int>(i));
    }
    // The journal holds each job's data as it was written, among its own
    // binary framing: a seed's text found there is a stored job.
    std::string journal = e2e::read_file(base.file("queue/journal"));
    for (size_t i = 0; i < seeds.size(); i++)
        if (journal.find(kTrace) != std::string::npos &&
            journal.find(seeds[i].stored) != std::string::npos)
            w.journaled.insert(static_cast<int>(i));
    return w;
}

// What sets off the kill: the server's nth event, the nth message file renamed
// into a Maildir's new/, or the nth spool file opened by the delivery (its job
// is being written: the message is in its spool file only).
enum class Trigger { SERVER, MAILDIR_FILE, QUEUE_JOB };

struct KillPoint {
    const char* name;
    Mode mode;
    Trigger trigger;
    int nth;
    Pop3Event event = Pop3Event::RETR_ASKED; // for Trigger::SERVER
    int pause_ms = 0; // lets the host take in what the server sent before it dies
};

void PrintTo(const KillPoint& point, std::ostream* os) {
    *os << point.name;
}

class KillFixture {
  public:
    KillFixture(Mode mode, std::vector<Seed> seeds)
        : mode_(mode), seeds_(std::move(seeds)), server_("box", "secret") {
        for (const auto& s : seeds_)
            server_.add_message(s.wire);
        base_.write_ini("MYNAME: mx.example.org\nLOCAL_USERS: alice, bob, carol\n"
                        "LOCAL_DOMAINS: example.org\n",
                        "Poll : 3600\nTimeout : 10\n");
        std::string local_user = mode == Mode::SINGLE_USER ? "alice" : "-";
        e2e::write_file(base_.file("QUORBIND.DAT"), "127.0.0.1,box,secret," + local_user + ",-," +
                                                        std::to_string(server_.port()) + "\n");
        // Made beforehand so that their new/ folders can be watched from the start.
        for (const char* dir : {"mail", "queue", "queue/tmp"})
            ::mkdir(base_.file(dir).c_str(), 0700);
        for (const auto& user : kUsers)
            for (const char* sub : {"", "/tmp", "/new", "/cur"})
                ::mkdir(base_.file("mail/" + user + sub).c_str(), 0700);
    }

    // Runs one poll and kills the host at the point; false when it never got there.
    bool run_killed(const KillPoint& point, std::string* why) {
        std::atomic<bool> fired{false};
        HostProcess host(base_, {"--once", "--once-timeout", "60"});
        if (point.trigger == Trigger::SERVER)
            server_.set_hook([&](Pop3Event event, int nth) {
                if (event != point.event || nth != point.nth || fired.exchange(true))
                    return;
                if (point.pause_ms > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(point.pause_ms));
                host.signal(SIGKILL);
            });
        int status =
            point.trigger == Trigger::SERVER ? host.wait(90000) : kill_at_file(host, point, &fired);
        server_.set_hook(nullptr);
        server_.wait_idle();
        *why = "status " + std::to_string(status) + "\n" + host.output();
        return fired && status == kKilled;
    }

    // Polls until nothing is left on the server or in the scratch directory.
    bool drain(std::string* why) {
        for (int run = 0; run < 4; run++) {
            // A kill after the last spool file went can still leave the
            // working files of that delivery run: the next run clears them.
            if (server_.messages().empty() && e2e::list_dir(base_.scratch).empty())
                return true;
            HostProcess host(base_, {"--once", "--once-timeout", "60"});
            int status = host.wait(90000);
            server_.wait_idle();
            if (status != 0) {
                *why = "status " + std::to_string(status) + "\n" + host.output();
                return false;
            }
        }
        *why = "still " + std::to_string(server_.messages().size()) + " on the server and " +
               std::to_string(spool_files()) + " spool files";
        return server_.messages().empty() && spool_files() == 0;
    }

    Whereabouts look() const { return locate(base_, server_, seeds_); }
    const std::vector<Seed>& seeds() const { return seeds_; }
    const BaseDir& base() const { return base_; }
    Mode mode() const { return mode_; }

  private:
    size_t spool_files() const {
        size_t n = 0;
        for (const auto& name : e2e::list_files_below(base_.scratch))
            n += is_spool_file(name) ? 1 : 0;
        return n;
    }

    // Kills the host as the file of the point's trigger appears.
    int kill_at_file(HostProcess& host, const KillPoint& point, std::atomic<bool>* fired) {
        int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (point.trigger == Trigger::QUEUE_JOB) {
            // Spool files lie in the mailbox's own directory, which the poll
            // may make only after the watch begins.
            ::inotify_add_watch(fd, base_.scratch.c_str(), IN_OPEN | IN_CREATE);
            for (const auto& name : e2e::list_dir(base_.scratch))
                ::inotify_add_watch(fd, (base_.scratch + "/" + name).c_str(), kSpoolDirEvents);
        } else
            for (const auto& user : kUsers)
                ::inotify_add_watch(fd, base_.file("mail/" + user + "/new").c_str(),
                                    IN_MOVED_TO | IN_CREATE); // renamed or linked there
        int k = point.nth;
        int seen = 0;
        bool session_over = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!*fired && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            // Asking whether the host has ended blinds the watch for a moment,
            // so that is done only after a quiet second.
            if (::poll(&p, 1, 1000) <= 0) {
                if (int status = host.wait(1); status != -1) {
                    ::close(fd);
                    return status; // it ended before the k-th file
                }
                continue;
            }
            alignas(inotify_event) char buffer[8192];
            for (ssize_t n = ::read(fd, buffer, sizeof buffer), at = 0; n > 0 && at < n;) {
                auto* e = reinterpret_cast<inotify_event*>(buffer + at);
                if ((e->mask & IN_CREATE) != 0 && (e->mask & IN_ISDIR) != 0 && e->len > 0)
                    ::inotify_add_watch(fd, (base_.scratch + "/" + e->name).c_str(),
                                        kSpoolDirEvents);
                // The session opens its own spool files as it writes and syncs
                // them; the delivery's opens come after its marker went.
                if ((e->mask & IN_DELETE) != 0 && e->len > 0 && e->name == std::string(kMarker))
                    session_over = true;
                bool counts =
                    point.trigger == Trigger::QUEUE_JOB
                        ? session_over && (e->mask & IN_OPEN) != 0 && e->len > 0 &&
                              is_spool_file(e->name)
                        : (e->mask & (IN_MOVED_TO | IN_CREATE)) != 0 && (e->mask & IN_ISDIR) == 0;
                seen += counts ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
            if (seen >= k && !fired->exchange(true))
                host.signal(SIGKILL);
        }
        ::close(fd);
        return host.wait(30000);
    }

    Mode mode_;
    std::vector<Seed> seeds_;
    StatefulPop3Server server_;
    BaseDir base_;
};

// The messages that the kill left in two places and that may therefore arrive twice.
std::set<int> allowed_twice(Mode mode, const Whereabouts& at_kill) {
    std::set<int> twice;
    std::set<int> mail = at_kill.in_mail();
    for (int seed : at_kill.spooled) {
        if (mail.count(seed) != 0 || at_kill.journaled.count(seed) != 0)
            twice.insert(seed);
        // A distributing run meets the old and the new spool file of such a
        // message together and suppresses the second by its Message-ID.
        if (mode == Mode::SINGLE_USER && at_kill.on_server.count(seed) != 0)
            twice.insert(seed);
    }
    return twice;
}

void expect_every_message_delivered(const KillFixture& f, const std::set<int>& twice) {
    Whereabouts end = f.look();
    EXPECT_TRUE(end.strangers.empty())
        << "Maildir files that are no seeded message: " << ::testing::PrintToString(end.strangers);
    for (size_t i = 0; i < f.seeds().size(); i++) {
        for (const auto& user : kUsers) {
            int copies = end.mail[user][static_cast<int>(i)];
            if (f.seeds()[i].users.count(user) == 0) {
                EXPECT_EQ(copies, 0) << "seed " << i << " reached " << user;
            } else {
                EXPECT_GE(copies, 1) << "seed " << i << " lost for " << user;
                EXPECT_LE(copies, twice.count(static_cast<int>(i)) ? 2 : 1)
                    << "seed " << i << " delivered " << copies << " times to " << user;
            }
        }
    }
    EXPECT_TRUE(e2e::list_dir(f.base().file("queue/held")).empty()) << "held jobs";
    EXPECT_TRUE(e2e::list_files_below(f.base().scratch).empty())
        << ::testing::PrintToString(e2e::list_files_below(f.base().scratch));
}

void kill_poll_and_check(KillFixture& f, const KillPoint& point) {
    std::string why;
    ASSERT_TRUE(f.run_killed(point, &why))
        << "the host was not killed at " << point.name << ": " << why;
    Whereabouts at_kill = f.look();
    EXPECT_EQ(at_kill.unknown_spool_files, 0) << "spool files that hold no whole message";
    std::set<int> twice = allowed_twice(f.mode(), at_kill);
    ASSERT_TRUE(f.drain(&why)) << why;
    expect_every_message_delivered(f, twice);
}

// The kill tests mean something only if the mailbox forgets DELE without QUIT.
struct MailboxCase {
    const char* name;
    std::vector<std::string> commands; // after USER and PASS; the connection then ends
    std::vector<std::string> left;     // the mailbox afterwards
};

// Sends each command and reads its reply (a multi-line one for RETR and LIST).
std::string converse(int port, const std::vector<std::string>& commands) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    std::string heard;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return "no connection";
    auto read_until = [&](const std::string& end) {
        std::string got;
        char c;
        while ((got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end)) &&
               ::recv(fd, &c, 1, 0) == 1)
            got += c;
        heard += got;
        return got;
    };
    read_until("\r\n");
    for (const auto& command : commands) {
        std::string line = command + "\r\n";
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        bool multi = command.rfind("RETR", 0) == 0 || command == "LIST";
        if (read_until("\r\n").rfind("+OK", 0) == 0 && multi)
            read_until("\r\n.\r\n");
    }
    ::close(fd);
    return heard;
}

class StatefulMailbox : public ::testing::TestWithParam<MailboxCase> {};

TEST_P(StatefulMailbox, RemovesMarkedMessagesOnlyAtQuit) {
    StatefulPop3Server server("box", "secret");
    for (const char* text : {"one\r\n", "two\r\n", "three\r\n"})
        server.add_message(text);
    std::vector<std::string> commands = {"USER box", "PASS secret"};
    commands.insert(commands.end(), GetParam().commands.begin(), GetParam().commands.end());
    std::string heard = converse(server.port(), commands);
    ASSERT_TRUE(server.wait_idle());
    EXPECT_EQ(server.messages(), GetParam().left) << heard;
    EXPECT_EQ(heard.find("-ERR"), std::string::npos) << heard;
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, StatefulMailbox,
    ::testing::Values(
        MailboxCase{"dele_then_quit", {"RETR 1", "DELE 1", "DELE 3", "QUIT"}, {"two\r\n"}},
        MailboxCase{"dele_then_dropped", {"DELE 1", "DELE 2"}, {"one\r\n", "two\r\n", "three\r\n"}},
        MailboxCase{
            "rset_forgets_marks", {"DELE 2", "RSET", "QUIT"}, {"one\r\n", "two\r\n", "three\r\n"}},
        MailboxCase{"numbers_stay_after_dele",
                    {"DELE 1", "LIST", "RETR 3", "DELE 3", "QUIT"},
                    {"two\r\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatefulMailboxText, RetrDotStuffsAndDeletedMessagesAreRefused) {
    StatefulPop3Server server("box", "secret");
    server.add_message("Subject: x\r\n\r\n.hidden\r\n..two\r\nend");
    std::string heard =
        converse(server.port(), {"USER box", "PASS secret", "RETR 1", "DELE 1", "RETR 1"});
    EXPECT_NE(heard.find("Subject: x\r\n\r\n..hidden\r\n...two\r\nend\r\n.\r\n"), std::string::npos)
        << heard;
    EXPECT_NE(heard.rfind("-ERR no such message"), std::string::npos) << heard;
}

class KillHost : public ::testing::TestWithParam<KillPoint> {};

TEST_P(KillHost, EveryMessageReachesItsMaildirsAfterTheNextPolls) {
    KillFixture f(GetParam().mode, make_seeds(GetParam().mode));
    kill_poll_and_check(f, GetParam());
}

constexpr Mode kS = Mode::SINGLE_USER;
constexpr Mode kD = Mode::DISTRIBUTING;
constexpr Trigger kServer = Trigger::SERVER;
constexpr Trigger kMaildirFile = Trigger::MAILDIR_FILE;
constexpr Trigger kQueueJob = Trigger::QUEUE_JOB;

INSTANTIATE_TEST_SUITE_P(
    Points, KillHost,
    ::testing::Values(
        // Host blocked on the DELE reply: the spool files so far are on disk, nothing committed.
        KillPoint{"single_first_dele", kS, kServer, 1, Pop3Event::DELE_MARKED},
        KillPoint{"single_middle_dele", kS, kServer, 15, Pop3Event::DELE_MARKED},
        KillPoint{"single_last_dele", kS, kServer, kSeeded, Pop3Event::DELE_MARKED},
        KillPoint{"single_last_dele_answered", kS, kServer, kSeeded, Pop3Event::DELE_ANSWERED},
        KillPoint{"single_quit_committed", kS, kServer, 1, Pop3Event::QUIT_COMMITTED},
        KillPoint{"single_quit_answered", kS, kServer, 1, Pop3Event::QUIT_ANSWERED},
        KillPoint{"single_first_queue_job", kS, kQueueJob, 1},
        KillPoint{"single_middle_queue_job", kS, kQueueJob, 15},
        KillPoint{"single_first_maildir_file", kS, kMaildirFile, 1},
        KillPoint{"single_tenth_maildir_file", kS, kMaildirFile, 10},
        KillPoint{"single_last_maildir_file", kS, kMaildirFile, kSeeded},
        KillPoint{"distributing_first_dele", kD, kServer, 1, Pop3Event::DELE_MARKED},
        KillPoint{"distributing_middle_dele", kD, kServer, 15, Pop3Event::DELE_MARKED},
        KillPoint{"distributing_last_dele", kD, kServer, kSeeded, Pop3Event::DELE_MARKED},
        KillPoint{"distributing_last_dele_answered", kD, kServer, kSeeded,
                  Pop3Event::DELE_ANSWERED},
        KillPoint{"distributing_quit_committed", kD, kServer, 1, Pop3Event::QUIT_COMMITTED},
        KillPoint{"distributing_quit_answered", kD, kServer, 1, Pop3Event::QUIT_ANSWERED},
        KillPoint{"distributing_first_queue_job", kD, kQueueJob, 1},
        KillPoint{"distributing_middle_queue_job", kD, kQueueJob, 15},
        KillPoint{"distributing_first_maildir_file", kD, kMaildirFile, 1},
        // The second file of a two-recipient message: between the Maildirs of one job.
        KillPoint{"distributing_second_maildir_file", kD, kMaildirFile, 2},
        KillPoint{"distributing_twentieth_maildir_file", kD, kMaildirFile, 20},
        KillPoint{"distributing_last_maildir_file", kD, kMaildirFile, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// A kill while a message is being downloaded leaves its spool file behind
// empty or cut short under its final name, and the next delivery run hands that
// file to the queue as if it were a message, besides the whole message that is
// downloaded again from the server.
class KillDuringDownload : public ::testing::TestWithParam<KillPoint> {};

TEST_P(KillDuringDownload, LeavesNoPartialSpoolFileThatIsDeliveredAsAMessage) {
    KillFixture f(GetParam().mode, make_seeds(GetParam().mode, 4));
    kill_poll_and_check(f, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Points, KillDuringDownload,
    ::testing::Values(
        // The spool file exists before RETR goes out.
        KillPoint{"single_retr_asked", kS, kServer, 3, Pop3Event::RETR_ASKED},
        // Half of a 300 KiB message is in: more than the writer buffers.
        KillPoint{"single_retr_half_sent", kS, kServer, 5, Pop3Event::RETR_HALF_SENT, 500},
        KillPoint{"distributing_retr_asked", kD, kServer, 3, Pop3Event::RETR_ASKED},
        KillPoint{"distributing_retr_half_sent", kD, kServer, 5, Pop3Event::RETR_HALF_SENT, 500}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
