// The AFS file-system command, behind the three queries the walk asks.
//
// The command is the program named by VELOR_AFS_COMMAND, else
// "/usr/afs/bin/fs". It is started by fork and exec with an argument
// vector (no shell sees a path or an access-list name) and its standard
// output is read through a pipe.
#pragma once

#include <string>
#include <utility>
#include <vector>
#include "velor/status.h"

// One access-list entry: a name and its rights.
using storage_acl_entry = std::pair<std::string, std::string>;

struct storage_acl {
    std::vector<storage_acl_entry> normal;
    std::vector<storage_acl_entry> negative;
    bool administrators = false;  // "system:administrators" holds normal rights
};

// The first line of "fs whereis -path <path>": which servers hold the
// directory. SAMPLER_ER_AFSCMDERR when the command cannot run or fails.
status_code storage_afs_whereis(const std::string& path, std::string* first_line);

// "fs listacl -path <path>", read into *acl. Reading the normal section
// stops at "system:administrators". SAMPLER_ER_AFSCMDERR, or
// SAMPLER_ER_SCANFERR for an entry line without a name and rights.
status_code storage_afs_listacl(const std::string& path, storage_acl* acl);

// "fs setacl -dir <path> -acl <name rights>... [-negative] [-clear]".
status_code storage_afs_setacl(const std::string& path, const std::vector<storage_acl_entry>& entries, bool negative,
                               bool clear);

// Parses the output of listacl (exposed for tests).
status_code storage_afs_parse_acl(const std::string& output, storage_acl* acl);
