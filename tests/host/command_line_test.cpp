// The program's arguments.
#include <gtest/gtest.h>

#include <vector>

#include "host/command_line.h"

namespace {

// Checks which argument lists the parser accepts, what it says about those it refuses and what it
// stores. Both tests go through parse, which turns a list of strings into the argc and argv of a
// real start. The table looks at the result and a part of the message; the second test looks at
// the stored values and the defaults.
struct ArgsCase {
    std::vector<std::string> args;
    bool ok;
    std::string error_part;
};

bool parse(std::vector<std::string> args, qhost::CommandLine* out, std::string* error) {
    // The program's name takes the place of argv[0], so the cases list just the arguments. It must
    // go in before the pointers are taken, because inserting moves the strings.
    args.insert(args.begin(), "quorbin-host");
    std::vector<char*> argv;
    // By reference, since the pointers must lead into args itself, which lives until the parser
    // returns.
    for (auto& a : args)
        argv.push_back(a.data());
    return qhost::parse_command_line(static_cast<int>(argv.size()), argv.data(), out, error);
}

TEST(CommandLine, Table) {
    // Some rows differ by a single detail. Port 0 is accepted but a timeout of 0 is not, and 65536
    // is one above the highest port. --check needs --base, while --help does not, and --version is
    // accepted even with an unknown argument after it.
    for (const ArgsCase& c : {
             ArgsCase{{"--base", "/srv/qb"}, true, ""},
             ArgsCase{{"--base", "/srv/qb", "--module", "/x/lib.so", "--once"}, true, ""},
             ArgsCase{{"--base", "/b", "--core-dumps"}, true, ""},
             ArgsCase{{"--base", "/b", "--once-timeout", "20"}, true, ""},
             ArgsCase{{}, false, "--base DIR is required"},
             ArgsCase{{"--base"}, false, "--base needs a value"},
             ArgsCase{{"--base", "/b", "--http", "127.0.0.1:8080"}, true, ""},
             ArgsCase{{"--base", "/b", "--http", "[::1]:0"}, true, ""},
             ArgsCase{{"--base", "/b", "--http"}, false, "--http needs a value"},
             ArgsCase{{"--base", "/b", "--http", "127.0.0.1"}, false, "expected ADDRESS:PORT"},
             ArgsCase{{"--base", "/b", "--http", "localhost:8080"},
                      false,
                      "\"localhost\" is not a numeric IP address"},
             ArgsCase{{"--base", "/b", "--http", "127.0.0.1:65536"},
                      false,
                      "\"65536\" is not a port number"},
             ArgsCase{{"--base", "/b", "--once-timeout", "0"}, false, "--once-timeout"},
             ArgsCase{{"--base", "/b", "--once-timeout", "5x"}, false, "--once-timeout"},
             ArgsCase{{"--base", "/b", "--verbose"}, false, "unknown argument --verbose"},
             ArgsCase{{"--base", "/b", "--check"}, true, ""},
             ArgsCase{{"--check"}, false, "--base DIR is required"},
             ArgsCase{{"--base", "/b", "--check", "--once"}, false, "each run on their own"},
             ArgsCase{{"--base", "/b", "--http", "127.0.0.1:0", "--check"},
                      false,
                      "each run on their own"},
             ArgsCase{{"--base", "/b", "--queue"}, true, ""},
             ArgsCase{{"--base", "/b", "--requeue", "171-2-3"}, true, ""},
             ArgsCase{{"--base", "/b", "--requeue"}, false, "--requeue needs a value"},
             ArgsCase{
                 {"--base", "/b", "--queue", "--requeue", "1"}, false, "each run on their own"},
             ArgsCase{{"--base", "/b", "--queue", "--once"}, false, "each run on their own"},
             ArgsCase{{"--help"}, true, ""},
             ArgsCase{{"--version", "--nonsense"}, true, ""},
         }) {
        // Fresh for each row, so that no value or message carries over from the row before.
        qhost::CommandLine line;
        std::string error;
        EXPECT_EQ(parse(c.args, &line, &error), c.ok) << error;
        // An empty error_part is found in any string, so the rows that are accepted put no
        // condition on the message.
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
    }
}

TEST(CommandLine, Values) {
    qhost::CommandLine line;
    std::string error;
    // --base comes after --once here, so the order of options is shown not to matter. The row also
    // shows that --once and --http may be combined, unlike --check and --once. A failed parse ends
    // the test, as the fields would then mean nothing.
    ASSERT_TRUE(parse({"--once", "--base", "/srv/qb", "--module", "/m.so", "--once-timeout", "42",
                       "--http", "127.0.0.1:8080"},
                      &line, &error));
    EXPECT_EQ(line.http, "127.0.0.1:8080");
    EXPECT_EQ(line.base, "/srv/qb");
    EXPECT_EQ(line.module, "/m.so");
    EXPECT_TRUE(line.once);
    EXPECT_EQ(line.once_timeout, 42);
    // A new object given the required --base and nothing else, so what the other fields hold are
    // the defaults, such as 300 for the timeout instead of the 42 above.
    qhost::CommandLine defaults;
    ASSERT_TRUE(parse({"--base", "/b"}, &defaults, &error));
    EXPECT_FALSE(defaults.once);
    EXPECT_EQ(defaults.once_timeout, 300);
    EXPECT_EQ(defaults.module, "");
    EXPECT_EQ(defaults.http, "") << "no web front end unless asked for";
    EXPECT_FALSE(defaults.core_dumps) << "no core dumps unless asked for";
    qhost::CommandLine dumps;
    ASSERT_TRUE(parse({"--base", "/b", "--core-dumps"}, &dumps, &error));
    EXPECT_TRUE(dumps.core_dumps);
}

} // namespace
