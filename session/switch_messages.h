// Message facility "SWITCH" (65) of the project switch command.
#pragma once

#include "velor/status.h"

inline constexpr std::uint32_t SWITCH_FACILITY = 65;

inline constexpr status_code SWITCH_ER_NORMAL = velor_code(65, 0, 1);
inline constexpr status_code SWITCH_ER_NEXUID = velor_code(65, 1, 4);
inline constexpr status_code SWITCH_ER_NOENTRIES = velor_code(65, 2, 3);
inline constexpr status_code SWITCH_ER_AUTHFAIL = velor_code(65, 3, 4);
inline constexpr status_code SWITCH_ER_PROACCDFU = velor_code(65, 4, 4);
inline constexpr status_code SWITCH_ER_PROSWIDFU = velor_code(65, 5, 4);
inline constexpr status_code SWITCH_ER_RETCOUEXC = velor_code(65, 6, 4);
inline constexpr status_code SWITCH_ER_PUTENV = velor_code(65, 7, 4);
inline constexpr status_code SWITCH_ER_EXECERR = velor_code(65, 8, 0);
inline constexpr status_code SWITCH_ER_EXECDEF = velor_code(65, 9, 3);
inline constexpr status_code SWITCH_ER_SETEUID = velor_code(65, 10, 4);
inline constexpr status_code SWITCH_ER_SETGID = velor_code(65, 11, 4);
inline constexpr status_code SWITCH_ER_CHDIR = velor_code(65, 12, 4);
inline constexpr status_code SWITCH_ER_SETGROUPS = velor_code(65, 13, 4);
inline constexpr status_code SWITCH_ER_PROACCDFN = velor_code(65, 14, 4);
inline constexpr status_code SWITCH_ER_EXECSH = velor_code(65, 15, 4);
inline constexpr status_code SWITCH_ER_PROJCTEXP = velor_code(65, 16, 4);
// A file or directory of the installation that does not belong to the
// super-user alone: the command refuses to use it.
inline constexpr status_code SWITCH_ER_UNTRUSTED = velor_code(65, 17, 4);

extern const message_facility switch_messages;
