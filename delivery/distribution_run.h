// The state of one distributing run, shared by the run and its messages.
#pragma once

#include "delivery/job_closer.h"
#include "delivery/message_id_index.h"
#include "delivery/recipient_file.h"
#include "delivery/recipient_headers_pass.h"
#include "delivery/recipient_tally.h"
#include "delivery/spool_search.h"
#include "platform/baselib/baselib.h"

struct DISTRIBUTION_RUN {
    const char* scratch_dir;
    const char* default_user; // null when absent or empty
    SPECIAL_HEADER_NAMES special;
    int flags;
    MessageIdIndex ids;
    RecipientFile rcpts; // deleted when the run ends
    LIST tally{};
    TallyIndex tally_index;
    int duplicates = 0;
    int non_local = 0;
    SpoolRemover remover;
    JobCloser closer; // its closes decide about the remover's files and the tally

    DISTRIBUTION_RUN(const char* dir, const char* user, const char* special_headers, int run_flags);
    ~DISTRIBUTION_RUN();
    DISTRIBUTION_RUN(const DISTRIBUTION_RUN&) = delete;
    DISTRIBUTION_RUN& operator=(const DISTRIBUTION_RUN&) = delete;
};

enum SPOOL_OUTCOME {
    SPOOL_HANDED_OVER, // its job closes beside the run, which then decides about the file
    SPOOL_SUPPRESSED,
    SPOOL_IGNORED,
    SPOOL_LEFT,         // stays for a later run
    SPOOL_ABORT_RUN,    // no queue job: stays, and no further file is taken
    SPOOL_END_SILENTLY, // no recipient file: stays, and the run ends without a report
};

// The spool file name in dir, of that many bytes.
SPOOL_OUTCOME distribute_spool_file(DISTRIBUTION_RUN& run, const char* dir, const char* name,
                                    int64_t bytes);
