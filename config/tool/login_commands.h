// The tool's commands for how mailboxes log in: the method, and signing in
// with a service for OAuth2 tokens.
#pragma once

#include <string>
#include <vector>

// login-method HOST USER [--port N] METHOD
int cmd_login_method(const std::vector<std::string>& args);
// authorize HOST USER --provider microsoft|google|custom [options]
int cmd_authorize(const std::vector<std::string>& args);
// Drops the login of a mailbox whose definition is gone (its tokens with it).
// False, with a message on standard error, when the login file was not changed.
bool forget_login(const std::string& host, int port, const std::string& user);
// The method a mailbox logs in with, for list.
std::string listed_login_method(const std::string& host, int port, const std::string& user);
