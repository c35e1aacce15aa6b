/*
 * Holds the usage and help texts and turns the argument list into a CommandLine. The parser walks
 * the arguments once from left to right and stores each as it goes, so the result may be partly
 * filled when it returns false. Rules that involve several options are tested after the loop,
 * because the options may come in any order. --help and --version return from inside the loop and
 * so need no --base.
 */
#include "host/command_line.h"

#include <cstdlib>
#include <cstring>

#include "host/web/web_listen.h"

namespace qhost {

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to this source.
const char* const kUsage =
    "usage: quorbin-host --base DIR [--module FILE] [--once] [--once-timeout SECONDS]\n"
    "                    [--http ADDR:PORT] [--core-dumps]\n"
    "       quorbin-host --base DIR --check | --queue | --requeue ID\n"
    "       quorbin-host --help | --version\n";

// The default of 300 seconds is written out here as well as in CommandLine, so the two must be
// changed together.
const char* const kHelpText =
    "Runs the distributing POP3 client module on the base directory DIR: polls its\n"
    "mailboxes and stores every message in the local Maildirs, or hands it to a mail\n"
    "server over LMTP or SMTP (DELIVERY in [GENERAL] of DIR/QUORBIN.INI).\n"
    "\n"
    "  --base DIR             the base directory (QUORBIN.INI, QUORBIND.DAT, queue, mail)\n"
    "  --module FILE          the module to load (default: libquorbind.so of the package)\n"
    "  --once                 poll once, deliver, and exit\n"
    "  --once-timeout SECONDS give up a --once poll after this long (default 300)\n"
    "  --http ADDR:PORT       serve the web front end (loopback, e.g. 127.0.0.1:8025)\n"
    "  --check                check settings, account file, work directory, delivery\n"
    "                         target and every enabled mailbox (login and STAT only)\n"
    "  --queue                list the held jobs of queue/held/ and why each is held\n"
    "  --requeue ID           deliver held job ID again, every recipient of it\n"
    "  --core-dumps           leave core dumps as the system allows (they hold the\n"
    "                         passwords in clear; for debugging only)\n"
    "  --help, --version      this text; the version\n"
    "\n"
    "Exit status: 0 done (--check: everything ok; --requeue: delivered), 1 set-up\n"
    "failed (--check: something failed; --requeue: still held), 2 a --once poll did\n"
    "not end in time, 3 a --once poll was interrupted, 64 bad arguments.\n";

namespace {

bool parse_seconds(const char* text, int* out) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // No digits leaves end at text, and "30s" leaves it at the 's'; both are refused. A number too
    // large for long comes back as LONG_MAX and fails the range test, which also ensures that the
    // cast to int loses nothing.
    if (end == text || *end != 0 || value < 1 || value > 86400)
        return false;
    *out = static_cast<int>(value);
    return true;
}

} // namespace

bool parse_command_line(int argc, char** argv, CommandLine* out, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The test for a missing value comes before the branches that take one, so their ++i stays
        // inside argv.
        bool has_value = i + 1 < argc;
        if (arg == "--once") {
            out->once = true;
        } else if (arg == "--core-dumps") {
            out->core_dumps = true;
        } else if (arg == "--check") {
            out->check = true;
        } else if (arg == "--queue") {
            out->list_queue = true;
        } else if (arg == "--help") {
            // Arguments after this one are not looked at, but a bad one before it has already
            // failed the parse.
            out->help = true;
            return true;
        } else if (arg == "--version") {
            out->version = true;
            return true;
        } else if ((arg == "--base" || arg == "--module" || arg == "--http" ||
                    arg == "--once-timeout" || arg == "--requeue") &&
                   !has_value) {
            *error = arg + " needs a value";
            return false;
        } else if (arg == "--base") {
            // The ++i also keeps the loop from reading the value as an option; when an option is
            // repeated, the last value wins.
            out->base = argv[++i];
        } else if (arg == "--requeue") {
            out->requeue = argv[++i];
        } else if (arg == "--module") {
            out->module = argv[++i];
        } else if (arg == "--http") {
            out->http = argv[++i];
            // Parsed only to refuse a bad address early, with the message the parser puts in
            // error; the text itself is what is kept.
            qweb::ListenAddress address;
            if (!qweb::parse_listen_address(out->http, &address, error))
                return false;
        } else if (arg == "--once-timeout") {
            if (!parse_seconds(argv[++i], &out->once_timeout)) {
                *error = "--once-timeout needs a number of seconds from 1 to 86400";
                return false;
            }
        } else {
            *error = "unknown argument " + arg;
            return false;
        }
    }
    // --check with --queue counts 2 and is refused; --check with --http counts 1 and is refused by
    // the second half of the test.
    int modes = (out->check ? 1 : 0) + (out->list_queue ? 1 : 0) + (out->requeue.empty() ? 0 : 1);
    if (modes > 1 || (modes == 1 && (out->once || !out->http.empty()))) {
        *error = "--check, --queue and --requeue each run on their own, without --once or --http";
        return false;
    }
    // An empty value after --base ends up here too.
    if (out->base.empty()) {
        *error = "--base DIR is required";
        return false;
    }
    return true;
}

} // namespace qhost
