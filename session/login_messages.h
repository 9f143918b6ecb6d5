// Message facility "LOGIN" (30) of the project login command.
#pragma once

#include "velor/status.h"

inline constexpr std::uint32_t LOGIN_FACILITY = 30;

inline constexpr status_code LOGIN_ER_NORMAL = velor_code(30, 0, 1);
inline constexpr status_code LOGIN_ER_NEXUID = velor_code(30, 1, 4);
inline constexpr status_code LOGIN_ER_NOENTRIES = velor_code(30, 2, 3);
inline constexpr status_code LOGIN_ER_AUTHFAIL = velor_code(30, 3, 4);
inline constexpr status_code LOGIN_ER_RETCOUEXC = velor_code(30, 4, 4);
inline constexpr status_code LOGIN_ER_PUTENV = velor_code(30, 5, 4);
inline constexpr status_code LOGIN_ER_EXECERR = velor_code(30, 6, 0);
inline constexpr status_code LOGIN_ER_EXECDEF = velor_code(30, 7, 3);
inline constexpr status_code LOGIN_ER_SETEUID = velor_code(30, 8, 4);
inline constexpr status_code LOGIN_ER_SETGID = velor_code(30, 9, 4);
inline constexpr status_code LOGIN_ER_CHDIR = velor_code(30, 10, 4);
inline constexpr status_code LOGIN_ER_FATERRSYS = velor_code(30, 11, 0);
inline constexpr status_code LOGIN_ER_SETGROUPS = velor_code(30, 12, 4);
inline constexpr status_code LOGIN_ER_PROJCTEXP = velor_code(30, 13, 4);
// A file or directory of the installation that does not belong to the
// super-user alone: the command refuses to use it.
inline constexpr status_code LOGIN_ER_UNTRUSTED = velor_code(30, 14, 4);

extern const message_facility login_messages;
