/*
 * Formats the trace header from the configured name and the host's date, and writes it into the
 * job.
 */
#include <cstdio>

#include "delivery/queue_job.h"
#include "module/host_ops.h"

namespace {
const char kTraceFormat[] = "Received: from POP3D by %s with QuorbinD (v4.90.215); %s\r\n";
}

void write_trace_line(QueueJob& job) {
    char date[80] = "";
    const char* text = host_format_date(date);
    if (text == nullptr)
        text = date;
    // Ended here because text may point into this buffer.
    date[sizeof date - 1] = '\0';
    char line[8192];
    std::snprintf(line, sizeof line, kTraceFormat, g_state.my_name ? g_state.my_name : "", text);
    job.write(line);
}
