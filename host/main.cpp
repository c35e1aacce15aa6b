#include <cstdio>
#include <cstdlib>

#include "host/host_app.h"

int main(int argc, char** argv) {
    int status = qhost::run_host(argc, argv);
    std::fflush(nullptr);
    // The module's worker thread never ends; destructors and exit handlers run
    // under it would race with it, so the process ends here, files already flushed.
    std::_Exit(status);
}
