// A distributing run over every spool file of the scratch directory.
#include "delivery/distribute.h"
#include "delivery/distribution_run.h"
#include "delivery/recipient_headers_pass.h"
#include "delivery/recipient_tally.h"
#include "delivery/run_report.h"

// An empty default_user becomes null, so the null test in find_recipients alone decides whether
// there is a fallback recipient.
DISTRIBUTION_RUN::DISTRIBUTION_RUN(const char* dir, const char* user, const char* special_headers,
                                   int run_flags)
    : scratch_dir(dir), default_user(user != nullptr && user[0] != '\0' ? user : nullptr),
      flags(run_flags), rcpts(dir), remover(dir) {
    if (special_headers != nullptr && special_headers[0] != '\0')
        split_special_headers(special_headers, &special);
    setup_list(&tally, sizeof(RECIPIENT_TALLY), 0, 0);
}

DISTRIBUTION_RUN::~DISTRIBUTION_RUN() {
    // JobCloser's own destructor would also finish, but only after this body, when the tally its
    // callbacks add to is already deleted.
    closer.finish(); // an early end: what the closes decide still needs the tally
    del_list(&tally);
}

void distribute_spool_files(const char* scratch_dir, const char* default_user,
                            const char* special_headers, int flags, const char* older_dir) {
    DISTRIBUTION_RUN run(scratch_dir, default_user, special_headers, flags);
    if (!run.ids.open(scratch_dir))
        return;
    SpoolSearch search(scratch_dir, older_dir);
    for (; search.found(); search.next()) {
        SPOOL_OUTCOME outcome =
            distribute_spool_file(run, search.dir(), search.name(), search.size());
        // Skips the report; jobs already handed over are still completed by run's destructor.
        if (outcome == SPOOL_END_SILENTLY)
            return;
        // Unlike the silent end, an abort still reports on the earlier files.
        if (outcome == SPOOL_ABORT_RUN)
            break;
    }
    // Runs the callbacks that tally recipients and hand files to the remover, so it must come
    // before remover.finish and the report.
    run.closer.finish();
    run.rcpts.close();
    run.remover.finish();
    report_distribution(&run.tally, run.duplicates, run.non_local);
    search.end();
    del_list(&run.tally);
    run.ids.close();
}
