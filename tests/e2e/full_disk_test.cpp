// Full and failing disks: the work directory, the Maildirs or the queue on a
// small file system of its own, filled up or turned read-only part-way
// through a poll.  Nothing may be lost, deleted on the server before it is
// stored, or reported as delivered when it is not; the console or the host's
// log names what failed; and once there is room again every message arrives
// exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <poll.h>
#include <regex>
#include <set>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <thread>

#include "tests/e2e/host_process.h"
#include "tests/fakes/stateful_pop3_server.h"
#include "tests/fakes/tmpfs_mount.h"

namespace {

using e2e::BaseDir;
using e2e::HostProcess;

constexpr int kSeeds = 12;
constexpr size_t kBodyLines = 600; // about 48 KiB a message
constexpr size_t kDiskSize = 1024 * 1024;

// A tmpfs of its own at a directory, unmounted at the end.
class SmallDisk : public qbtest::TmpfsMount {
  public:
    explicit SmallDisk(std::string path)
        : qbtest::TmpfsMount(std::move(path), 0,
                             "size=" + std::to_string(kDiskSize) + ",mode=0700") {}

    // Fills it up to `left` free bytes.
    bool fill(size_t left) {
        struct statvfs st {};
        if (::statvfs(path().c_str(), &st) != 0)
            return false;
        size_t free_bytes = static_cast<size_t>(st.f_bavail) * st.f_frsize;
        if (free_bytes <= left)
            return true;
        std::string filler(free_bytes - left, 'f');
        e2e::write_file(filler_path(), filler);
        return e2e::read_file(filler_path()).size() == filler.size();
    }
    void free_space() { ::unlink(filler_path().c_str()); }

    // Remounts it read-only or writable again.  A file open for writing
    // makes the kernel refuse for a moment: tried again until it gives way,
    // each try (when given) between hold() and let_go().
    bool set_read_only(bool read_only, const std::function<void()>& hold = {},
                       const std::function<void()>& let_go = {}) {
        unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            if (hold)
                hold();
            bool done = ::mount("tmpfs", path().c_str(), "tmpfs", flags, nullptr) == 0;
            int why = errno;
            if (let_go)
                let_go();
            if (done)
                return true;
            if (why != EBUSY || std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

  private:
    std::string filler_path() const { return path() + "/filler"; }
};

struct Seed {
    std::string wire;   // as the server holds it
    std::string user;   // whose Maildir it must reach
    std::string stored; // the Maildir file after the trace line
};

std::vector<Seed> make_seeds() {
    std::vector<Seed> seeds;
    for (int i = 0; i < kSeeds; i++) {
        Seed s;
        s.user = i % 2 == 0 ? "alice" : "bob";
        std::string n = std::to_string(i);
        s.wire = "Message-ID: <disk" + n +
                 "@remote.example>\r\nFrom: s@remote.example\r\nTo: " + s.user +
                 "@example.org\r\nSubject: disk " + n + "\r\n\r\n";
        for (size_t line = 0; line < kBodyLines; line++)
            s.wire += "line " + std::to_string(line) + " of " + n + std::string(64, '.') + "\r\n";
        for (char c : s.wire)
            if (c != '\r')
                s.stored += c;
        seeds.push_back(std::move(s));
    }
    return seeds;
}

enum class Where { WORK_DIR, MAILDIRS, QUEUE };
enum class Failure { FULL, READ_ONLY };

struct DiskCase {
    const char* name;
    Where where;
    Failure failure;
    const char* reason; // what the console or the log must say
    size_t left_free;   // room left when it is filled: queue files come and go
};

void PrintTo(const DiskCase& c, std::ostream* os) {
    *os << c.name;
}

class DiskFixture {
  public:
    DiskFixture() : seeds_(make_seeds()), server_("box", "secret") {
        for (const auto& s : seeds_)
            server_.add_message(s.wire);
        base_.write_ini("MYNAME: mx.example.org\nLOCAL_USERS: alice, bob\n"
                        "LOCAL_DOMAINS: example.org\n",
                        "Poll : 3600\nTimeout : 10\n");
        e2e::write_file(base_.file("QUORBIND.DAT"),
                        "127.0.0.1,box,secret,-,-," + std::to_string(server_.port()) + "\n");
    }

    std::string mount_point(Where where) const {
        switch (where) {
        case Where::WORK_DIR:
            return base_.scratch;
        case Where::MAILDIRS:
            return base_.file("mail");
        case Where::QUEUE:
            break;
        }
        return base_.file("queue");
    }

    // One --once poll; the host's output and its log together.  started is
    // told the host's process id.
    std::string poll(const std::function<void(pid_t)>& started = {}) {
        HostProcess host(base_, {"--once", "--once-timeout", "60"});
        if (started)
            started(host.pid());
        int status = host.wait(90000);
        server_.wait_idle();
        std::string said = host.output() + base_.log();
        EXPECT_EQ(status, 0) << said;
        return said;
    }

    // Copies of each seed in its Maildir; other files are strangers.
    std::map<int, int> in_maildirs(std::vector<std::string>* strangers) const {
        std::map<int, int> copies;
        std::regex id("Message-ID: <disk([0-9]+)@remote.example>");
        for (const char* user : {"alice", "bob"}) {
            std::string dir = base_.file(std::string("mail/") + user + "/new/");
            for (const auto& name : e2e::list_dir(dir)) {
                std::string data = e2e::read_file(dir + name);
                std::smatch m;
                size_t eol = data.find('\n'); // the trace line's end
                int seed = std::regex_search(data, m, id) ? std::stoi(m[1].str()) : -1;
                if (seed < 0 || seeds_[seed].user != user || eol == std::string::npos ||
                    data.substr(eol + 1) != seeds_[seed].stored)
                    strangers->push_back(std::string(user) + "/" + name);
                else
                    copies[seed]++;
            }
        }
        return copies;
    }

    // The files of the work directory, its mailboxes' spool directories included.
    std::vector<std::string> work_files() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(base_.scratch, ec), end;
             !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec) && !qbtest::emptied_spool_file(it->path()))
                out.push_back(it->path().string());
        return out;
    }

    std::set<int> spooled() const {
        std::set<int> out;
        for (const auto& path : work_files()) {
            std::string data = e2e::read_file(path);
            for (int i = 0; i < kSeeds; i++)
                if (data == seeds_[i].stored)
                    out.insert(i);
        }
        return out;
    }

    std::set<int> on_server() const {
        std::set<int> out;
        for (const auto& text : server_.messages())
            for (int i = 0; i < kSeeds; i++)
                if (text == seeds_[i].wire)
                    out.insert(i);
        return out;
    }

    // The sum of the console's "N message(s) delivered to" lines, as the
    // host's log holds them.
    int reported_delivered() const {
        int sum = 0;
        std::string log = base_.log();
        std::regex line("console:   - ([0-9]+) messages? delivered to '[^']*'\\.");
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
            sum += std::stoi((*it)[1].str());
        return sum;
    }

    BaseDir base_;
    std::vector<Seed> seeds_;
    StatefulPop3Server server_;
};

// Every thread of a process stopped (or the process gone), within a second.
void wait_until_stopped(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        bool all = true;
        for (const auto& name : e2e::list_dir(tasks)) {
            std::string stat = e2e::read_file(tasks + "/" + name + "/stat");
            size_t end = stat.rfind(')');
            if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'T' &&
                stat[end + 2] != 't')
                all = false;
        }
        if (all)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// Turns the Maildirs read-only as the first message lands in one of them.
// The host is held still for each try: a delivery that goes on while the
// kernel refuses the remount (a copy open for writing) could otherwise land
// every other message first, and then nothing would have failed.
class ReadOnlyOnFirstDelivery {
  public:
    ReadOnlyOnFirstDelivery(const BaseDir& base, SmallDisk& disk) : disk_(disk) {
        fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        for (const char* user : {"alice", "bob"})
            ::inotify_add_watch(fd_, base.file(std::string("mail/") + user + "/new").c_str(),
                                IN_MOVED_TO | IN_CREATE); // renamed or linked there
        thread_ = std::thread([this] { watch(); });
    }
    ~ReadOnlyOnFirstDelivery() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    bool done() const { return done_; }
    void hold_still(pid_t host) { host_ = host; }

  private:
    void watch() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                pid_t host = host_;
                auto hold = [host] {
                    if (host > 0 && ::kill(host, SIGSTOP) == 0)
                        wait_until_stopped(host);
                };
                auto let_go = [host] {
                    if (host > 0)
                        ::kill(host, SIGCONT);
                };
                done_ = disk_.set_read_only(true, hold, let_go);
                return;
            }
        }
    }
    SmallDisk& disk_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<pid_t> host_{-1};
};

class FullDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(FullDisk, NothingIsLostAndEverythingArrivesOnceThereIsRoom) {
    const DiskCase& c = GetParam();
    DiskFixture f;
    if (c.where == Where::MAILDIRS)
        ::mkdir(f.base_.file("mail").c_str(), 0700);
    SmallDisk disk(f.mount_point(c.where));
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs at " << f.mount_point(c.where) << " (" << disk.why()
                     << "): the test needs root and a kernel that lets it mount";

    std::unique_ptr<ReadOnlyOnFirstDelivery> watcher;
    if (c.failure == Failure::FULL) {
        ASSERT_TRUE(disk.fill(c.left_free));
    } else if (c.where == Where::WORK_DIR) {
        // Between the second message's DELE and the third's spool file no
        // file is open there: the remount then succeeds at once.
        f.server_.set_hook([&disk](Pop3Event event, int nth) {
            if (event == Pop3Event::DELE_MARKED && nth == 2)
                disk.set_read_only(true);
        });
    } else {
        for (const char* user : {"alice", "bob"})
            for (const char* sub : {"", "/tmp", "/new", "/cur"})
                ::mkdir(f.base_.file(std::string("mail/") + user + sub).c_str(), 0700);
        watcher = std::make_unique<ReadOnlyOnFirstDelivery>(f.base_, disk);
    }

    std::string said = f.poll([&watcher](pid_t host) {
        if (watcher)
            watcher->hold_still(host);
    });
    f.server_.set_hook(nullptr);
    watcher.reset();

    std::vector<std::string> strangers;
    std::map<int, int> mail = f.in_maildirs(&strangers);
    std::set<int> spooled = f.spooled(), on_server = f.on_server();
    EXPECT_TRUE(strangers.empty()) << ::testing::PrintToString(strangers);
    int missing = 0;
    for (int i = 0; i < kSeeds; i++) {
        EXPECT_TRUE(mail.count(i) || spooled.count(i) || on_server.count(i))
            << "seed " << i << " is nowhere: deleted on the server before it was stored\n"
            << said;
        EXPECT_LE(mail[i], 1) << "seed " << i;
        missing += mail[i] == 0 ? 1 : 0;
    }
    ASSERT_GT(missing, 0) << "the disk never failed the poll: nothing was tested\n" << said;
    int in_mail = 0;
    for (const auto& [seed, n] : mail)
        in_mail += n;
    EXPECT_EQ(f.reported_delivered(), in_mail)
        << "the console reports deliveries that are not in the Maildirs\n"
        << said;
    EXPECT_NE(said.find(f.mount_point(c.where)), std::string::npos) << "what failed is not named\n"
                                                                    << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    if (c.where != Where::WORK_DIR) {
        EXPECT_FALSE(spooled.empty()) << "the host refused no job, or the spool file went";
    }

    if (c.failure == Failure::FULL)
        disk.free_space();
    else
        ASSERT_TRUE(disk.set_read_only(false));
    for (int run = 0; run < 3 && (!f.server_.messages().empty() || !f.spooled().empty()); run++)
        said += f.poll();
    strangers.clear();
    mail = f.in_maildirs(&strangers);
    EXPECT_TRUE(strangers.empty()) << ::testing::PrintToString(strangers);
    for (int i = 0; i < kSeeds; i++)
        EXPECT_EQ(mail[i], 1) << "seed " << i << "\n" << said;
    EXPECT_TRUE(f.server_.messages().empty());
    EXPECT_TRUE(f.work_files().empty()) << ::testing::PrintToString(f.work_files());
    std::vector<std::string> held;
    for (const auto& name : e2e::list_dir(f.base_.file("queue/held")))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".env")
            held.push_back(name);
    EXPECT_TRUE(held.empty()) << "held jobs: " << ::testing::PrintToString(held);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, FullDisk,
    ::testing::Values(DiskCase{"work_directory_full", Where::WORK_DIR, Failure::FULL,
                               "No space left on device", 150 * 1024},
                      DiskCase{"maildirs_full", Where::MAILDIRS, Failure::FULL,
                               "No space left on device", 150 * 1024},
                      DiskCase{"queue_full", Where::QUEUE, Failure::FULL, "No space left on device",
                               20 * 1024},
                      DiskCase{"work_directory_turns_read_only", Where::WORK_DIR,
                               Failure::READ_ONLY, "Read-only file system", 0},
                      DiskCase{"maildirs_turn_read_only", Where::MAILDIRS, Failure::READ_ONLY,
                               "Read-only file system", 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
