// What the header passes of a distributing delivery learn about one message.
#pragma once

struct MESSAGE_HEADERS {
    int recipient_count = 0; // lines in "RCPTS.QDX"; -1: the default user
    char message_id[257] = "";
    char sender[256] = "";
    char received_for[256] = "";
};
