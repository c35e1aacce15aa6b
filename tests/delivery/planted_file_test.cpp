// Files that another user of the machine may plant in the work directory: a
// link under a working file's name, a link or a foreign file under a spool
// file's name.  Delivery writes through none and delivers none of them.
#include "tests/delivery/delivery_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include "delivery/distribute.h"
#include "delivery/single_user.h"

namespace delivery_test {
namespace {

namespace fs = std::filesystem;

class PlantedFile : public DeliveryTest {
  protected:
    // A private file elsewhere that a planted link points to.
    std::string make_victim(const std::string& text) {
        std::string path = (victims_.path() / "victim").string();
        std::ofstream(path, std::ios::binary) << text;
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        return path;
    }
    ScratchDir victims_;
};

TEST_F(PlantedFile, WorkingFileLinksAreReplacedNotWrittenThrough) {
    for (const char* name : {"MSGIDS.QDX", "RCPTS.QDX"}) {
        SCOPED_TRACE(name);
        std::string victim = make_victim("precious\n");
        fs::permissions(victim, fs::perms(0644));
        fs::create_symlink(victim, scratch.path() / name);
        write_all({{"P00010.QDD", "To: alice@example.test\nMessage-ID: <1@x>\n\n"}});
        distribute_spool_files(dir().c_str(), nullptr, "", 0);
        EXPECT_EQ(host.jobs.size(), 1u);
        host.jobs.clear();
        std::ifstream in(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious\n");
        EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0644));
        EXPECT_FALSE(fs::is_symlink(scratch.path() / name));
        fs::remove(scratch.path() / name);
    }
}

TEST_F(PlantedFile, SpoolFileThatIsALinkOrAnotherUsersIsNotDelivered) {
    struct Case {
        const char* what;
        bool distributing;
        bool foreign_owner; // else a link to a private file
    } cases[] = {
        {"link, single user", false, false},
        {"link, distributing", true, false},
        {"another user's file, single user", false, true},
        {"another user's file, distributing", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path planted = scratch.path() / "P0BAD0.QDD";
        if (c.foreign_owner) {
            if (geteuid() != 0)
                continue; // only root can give a file away
            write_all({{"P0BAD0.QDD", "To: alice@example.test\n\nforeign\n"}});
            ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
        } else {
            fs::create_symlink(make_victim("To: alice@example.test\n\nsecret key\n"), planted);
        }
        write_all({{"P00010.QDD", "To: alice@example.test\n\nreal mail\n"}});
        if (c.distributing)
            distribute_spool_files(dir().c_str(), nullptr, "", 0);
        else
            deliver_to_local_user(dir().c_str(), "alice");
        ASSERT_EQ(host.jobs.size(), 1u);
        EXPECT_EQ(host.jobs[0].data.find("secret key"), std::string::npos);
        EXPECT_EQ(host.jobs[0].data.find("foreign"), std::string::npos);
        EXPECT_NE(host.jobs[0].data.find("real mail"), std::string::npos);
        host.jobs.clear();
        fs::remove(planted);
    }
}

} // namespace
} // namespace delivery_test
