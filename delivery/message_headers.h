// What the header passes of a distributing delivery learn about one message.
#pragma once

#include <string>

struct MESSAGE_HEADERS {
    int recipient_count = 0; // lines in "RCPTS.QDX"; -1: the default user
    std::string message_id;  // whole: ids that differ anywhere are different messages
    char sender[256] = "";
    char received_for[256] = "";
};
