// Message facility of the storage sampler: "SAMPLER", number 50.
#pragma once

#include "velor/status.h"

// Builds the sampler's status codes from the facility number, a row of the message table and a
// closing value. The same code selects the printed text and, returned through storage_probe_run,
// becomes the exit status of main. Changing a row number here without moving the row in the table
// makes a code print another message.
inline constexpr std::uint32_t SAMPLER_FACILITY = 50;
extern const message_facility storage_sampler_messages;

// Success of the walk and of sample_entry; the sample stream and the loaders return
// VELOR_ER_NORMAL instead.
inline constexpr status_code SAMPLER_ER_NORMAL = velor_code(SAMPLER_FACILITY, 0, 1);
inline constexpr status_code SAMPLER_ER_CHDIRFAIL = velor_code(SAMPLER_FACILITY, 1, 4);
inline constexpr status_code SAMPLER_ER_NOENTRY = velor_code(SAMPLER_FACILITY, 2, 2);
inline constexpr status_code SAMPLER_ER_OPENFAIL = velor_code(SAMPLER_FACILITY, 3, 4);
inline constexpr status_code SAMPLER_ER_PARAMINV = velor_code(SAMPLER_FACILITY, 4, 2);
inline constexpr status_code SAMPLER_ER_POSERR = velor_code(SAMPLER_FACILITY, 5, 4);
inline constexpr status_code SAMPLER_ER_READENV = velor_code(SAMPLER_FACILITY, 6, 4);
inline constexpr status_code SAMPLER_ER_SAMPLDIR = velor_code(SAMPLER_FACILITY, 7, 1);
// The closing 3 is the exit status that scripts wait for as a finished sample.
inline constexpr status_code SAMPLER_ER_SMPLRDONE = velor_code(SAMPLER_FACILITY, 8, 3);
inline constexpr status_code SAMPLER_ER_STATDIRFAIL = velor_code(SAMPLER_FACILITY, 9, 2);
inline constexpr status_code SAMPLER_ER_STATFAIL = velor_code(SAMPLER_FACILITY, 10, 4);
// Costs one mount only: load_filesystems prints it and goes on.
inline constexpr status_code SAMPLER_ER_STATFSERR = velor_code(SAMPLER_FACILITY, 11, 0);
inline constexpr status_code SAMPLER_ER_GETMNTERR = velor_code(SAMPLER_FACILITY, 12, 2);
inline constexpr status_code SAMPLER_ER_MNTCTLERR = velor_code(SAMPLER_FACILITY, 13, 2);
inline constexpr status_code SAMPLER_ER_DIRPATHLEN = velor_code(SAMPLER_FACILITY, 14, 2);
inline constexpr status_code SAMPLER_ER_AFSCMDERR = velor_code(SAMPLER_FACILITY, 15, 2);
inline constexpr status_code SAMPLER_ER_FOPENERR = velor_code(SAMPLER_FACILITY, 16, 2);
inline constexpr status_code SAMPLER_ER_SCANFERR = velor_code(SAMPLER_FACILITY, 17, 2);
// No mounted file system was accepted and sized, whereas NOENTRY means that the parameter file
// gave no directory; both print the same text.
inline constexpr status_code SAMPLER_ER_NOVALPENT = velor_code(SAMPLER_FACILITY, 18, 2);
inline constexpr status_code SAMPLER_ER_LACCERR = velor_code(SAMPLER_FACILITY, 19, 0);
inline constexpr status_code SAMPLER_ER_GSECERR = velor_code(SAMPLER_FACILITY, 20, 0);
inline constexpr status_code SAMPLER_ER_GFSECERR = velor_code(SAMPLER_FACILITY, 21, 0);
inline constexpr status_code SAMPLER_ER_INVNTENTRY = velor_code(SAMPLER_FACILITY, 22, 0);
inline constexpr status_code SAMPLER_ER_GETLDRIVSTR = velor_code(SAMPLER_FACILITY, 23, 0);
// Takes precedence over NOTSETTLED when a run has both missed and unsettled directories.
inline constexpr status_code SAMPLER_ER_INCOMPLETE = velor_code(SAMPLER_FACILITY, 24, 2);
// Not a failure to sample_directory, which still marks the usage written with status 1.
inline constexpr status_code SAMPLER_ER_UNSETTLED = velor_code(SAMPLER_FACILITY, 25, 0);
inline constexpr status_code SAMPLER_ER_NOTSETTLED = velor_code(SAMPLER_FACILITY, 26, 0);
