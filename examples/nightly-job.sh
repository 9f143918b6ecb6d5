#!/bin/sh
# The nightly accounting job: the billing period so far of this host, from
# its own process accounting, login records, project logins and switches
# and print logs, recomputed and priced every night.
#
# A night's bill is the period so far: every record from the period's
# first day up to the moment the job runs. Usage that crosses midnight is
# billed whole (a process is written when it ends, a session when it is
# logged out, and the share before midnight belongs to the same period);
# a process still running or a session still open when the job runs is
# billed up to its last record, and in full the night after it ends. Only
# usage that crosses the period's own start or end is prorated.
#
#   0. the site is checked: every file the steps read and none of them
#      makes must be there (A_config, A_permit and A_tariff make them, and
#      A_terminals.par and A_storage.par are the operator's; see the
#      README); what is missing is named and the job stops;
#   1. from each input file the job takes the bytes it has not taken
#      before in this period, as whole records: a ledger per kind of input
#      holds, for each file, the identity of its first whole record (a
#      rotated file keeps its first record, a new file has a new one) and
#      the bytes already taken. A compressed file is unpacked into a work
#      file first. Each file's new bytes are converted with A_convert on
#      their own: process accounting (ACCT), login records (XWTMP: whole
#      user names), the activity file of A_signon and A_change (ACTIVITY)
#      and the site's print logs (PRINT). A kind of input whose files are
#      all missing or empty (process accounting switched off, say) is
#      named in one line and the job ends with its warning status;
#   2. the night's converted records, in time order, and the new ledger
#      are kept together as the night's chunk of the period store, in one
#      rename: a run killed before it has taken nothing, one killed after
#      it takes nothing twice;
#   3. the period's "acc_" file (acc_ and the period's first day) is made
#      again from every chunk of the period, and A_tally SELECT /ZERO
#      /AUDIT (with /CAPACITY when the node record has a capacity
#      interval) recomputes the statistics, audit and capacity records of
#      the period, from its first day to the end of the day the job runs
#      on; the audit file is made afresh by that recomputation;
#   4. A_probe samples the directories of A_storage.par; a whole sample
#      (exit status 3), or one during which the tree moved (status 0, a
#      warning), becomes the day's "str_" file (a rerun keeps the one it
#      finds);
#   5. A_combine MERGE rebuilds A_stat.dat, with the storage in block weeks;
#   6. A_digest REPORT writes the charge listing and a CSV file of the
#      period so far into the log directory (the CSV file begins with one
#      row naming its columns), and A_digest CAPACITY the day's capacity
#      listing when capacity is collected. Each listing is made whatever
#      became of the others; the log names each one that failed.
#
# A billing period: the first night ever starts one on JOB_DAY. With
# JOB_NEW_PERIOD=yes on night D the period before is closed first: it takes
# its last records, is recomputed up to D (its true end), and that bill
# becomes the listings of its last day (charges_<D-1>.lis and .csv). Its
# store, "acc_" file, audit file, activity file and all but the newest
# "str_" sample then move to history/period_<first day>/, and the new
# period starts on D with a ledger of its own: it takes the whole of the
# night's files, the selection leaving out what lies before D. Print
# records carry the time of their conversion, not of their printing, so a
# print log's ledger and the print records converted after D 00:00 go on
# into the new period.
#
# Every step can run again: a rerun of a night, after a kill at any point
# or a failure, ends as one clean run of that night. A rerun of the night
# a period began does not close the period again.
#
# State: the job's own directory $VELOR_HISTORY/nightly (0700): "period"
# (the first day of the period), "lock", and the store of each open period,
# nightly/<first day>/, whose chunks are numbered directories holding
# "records" and "ledger". No entry of the job's own, there or among the
# names it uses in the data directory, is used through a link or when
# another user owns it.
#
# Two runs at once: the second says that another run holds the night and
# waits for the lock file nightly/lock.
#
# Privacy: the job runs with umask 077, so every file it makes (work
# files, the store, "acc_" and "str_" files, statistics, listings, its log)
# is readable by the owner alone, and it writes its own log (0600) rather
# than leaving that to the crontab line's redirection.
#
# Run it as root (it reads the accounting files and samples every
# directory), from cron, after midnight and before the daily rotation of
# the accounting files (examples/crontab). Everything it runs is named by
# its full path, so cron's short PATH does.
#
# The suite's exit statuses: 1 success, 3 information, 0 warning, 2 error,
# 4 fatal. A warning is reported and the job goes on; an error ends it.
# The job itself exits 0 when every step succeeded, 1 after a warning
# (a night with no record of any kind yet: "nothing to bill yet") and 2
# when a step failed.
#
# Settings (environment), with their defaults:
#   VELOR_HOME     the installation home (required)
#   VELOR_DATA     the data directory ($VELOR_HOME/data)
#   VELOR_HISTORY  the job's state and the closed periods ($VELOR_HOME/history)
#   VELOR_LOG      where the listings go ($VELOR_HOME/log)
#   VELOR_DESCR    the description files ($VELOR_HOME/description)
#   PACCT_FILES    process accounting files, Debian's: the one rotated last
#                  and the current one
#                  ("/var/log/account/pacct.0 /var/log/account/pacct")
#   WTMP_FILES     login record files ("/var/log/wtmp.1 /var/log/wtmp")
#   PRINT_LOGS     a file naming the print logs, one "printer log-file" line
#                  each, as A_convert /TYPE=PRINT reads it (none)
#   JOB_DAY        the day the night accounts for, yyyymmdd (yesterday);
#                  its selection ends at the end of the day after it
#   JOB_NEW_PERIOD "yes" on the first night of a billing period
#   JOB_TZ         the time zone of the conversion and the selection (UTC;
#                  a day in UTC has no repeated hour at the autumn clock
#                  change, and the shift times are UTC times then)
#   JOB_LOG        the job's log, appended to ($VELOR_LOG/nightly-job.log);
#                  "-" keeps the messages on standard output and error
# The activity file is $VELOR_DATA/A_activity.sys. Files of the lists that
# do not exist, and empty ones, are passed over.
#
# Exit status 2 also tells cron: one line on the job's own standard error
# names what failed and the log, so that cron's mail says so.
set -u
umask 077
: "${VELOR_HOME:?VELOR_HOME must name the installation home}"
bin=$VELOR_HOME/bin
data=${VELOR_DATA:-$VELOR_HOME/data}
history=${VELOR_HISTORY:-$VELOR_HOME/history}
log=${VELOR_LOG:-$VELOR_HOME/log}
descr=${VELOR_DESCR:-$VELOR_HOME/description}
pacct_files=${PACCT_FILES:-/var/log/account/pacct.0 /var/log/account/pacct}
wtmp_files=${WTMP_FILES:-/var/log/wtmp.1 /var/log/wtmp}
print_logs=${PRINT_LOGS:-}
joblog=${JOB_LOG:-$log/nightly-job.log}
TZ=${JOB_TZ:-UTC}
LC_ALL=C
export TZ LC_ALL
PATH=/usr/bin:/bin
export PATH

# Record sizes of the binary inputs: acct_v3 and a Linux login record; the
# activity record's is the library's (include/velor/activity.h).
acct_size=64
login_size=384
activity_size=176

# The job's directories, closed to others whatever made them (a group the
# site gave them keeps what it was given).
mkdir -p -- "$data" "$history" "$log" || exit 2
chmod o-rwx -- "$data" "$history" "$log" || exit 2

# The log: a regular file of the job's own (never through a link), 0600
# even when an older crontab line's redirection made it 0644.
exec 3>&2
if [ "$joblog" != - ]; then
    if [ -L "$joblog" ] || { [ -e "$joblog" ] && [ ! -f "$joblog" ]; }; then
        echo "nightly-job: $joblog is not a regular file: refused" >&2
        exit 2
    fi
    : >>"$joblog" && chmod 600 -- "$joblog" || exit 2
    exec >>"$joblog" 2>&1
fi

# Ends the job after a step that the later steps need failed.
stop() {
    echo "nightly-job: stopped: $1" >&2
    [ "$joblog" != - ] && echo "nightly-job: the night of ${day:-?} failed: $1 (see $joblog)" >&3
    exit 2
}

day=${JOB_DAY:-$(date -d yesterday +%Y%m%d)}
case $day in
[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]) ;;
*) day_bad=yes ;;
esac
if [ -z "${day_bad:-}" ] && [ "$(date -d "$day" +%Y%m%d 2>/dev/null)" = "$day" ]; then :; else
    echo "nightly-job: JOB_DAY=$day is not a day of the calendar (yyyymmdd): nothing done" >&2
    [ "$joblog" != - ] && echo "nightly-job: JOB_DAY=$day is not a day of the calendar (yyyymmdd): nothing done (see $joblog)" >&3
    exit 2
fi

# A date of the command language (10-Mar-2026) n days after a yyyymmdd day.
cmd_date() {
    date -d "$1 +$2 day" +%d-%b-%Y
}
day_after() {
    date -d "$1 +$2 day" +%Y%m%d
}

# The job's own directory: a directory of this user's, never a link.
state=$history/nightly
own_dir() {
    if [ -L "$1" ] || { [ -e "$1" ] && { [ ! -d "$1" ] || [ ! -O "$1" ]; }; }; then
        stop "$1 is not a directory of the job's own (a link, or another user's): refused"
    fi
    mkdir -p -- "$1" && chmod 700 -- "$1" || stop "cannot make $1"
}
# An entry of the job's directories: refused when it is a link or another
# user's; absent is fine.
own_entry() {
    if [ -L "$1" ] || { [ -e "$1" ] && [ ! -O "$1" ]; }; then
        stop "$1 is a link or another user's: refused"
    fi
}
own_dir "$state"
own_dir "$state/work"
work=$state/work

# One run at a time: a second run waits for the first to end.
lock=$state/lock
own_entry "$lock"
[ -e "$lock" ] && [ ! -f "$lock" ] && stop "$lock is not a regular file: refused"
exec 9>>"$lock" || stop "cannot open the lock file $lock"
if ! flock -n 9; then
    echo "== another run of the job holds the night: waiting for it to end (for the lock file $lock)"
    flock 9 || stop "cannot take the lock file $lock"
    echo "== the other run has ended: the night of $day goes on"
fi
# Work files of a run cut short, and this run's, go.
rm -rf -- "${work:?}"/*
trap 'rm -rf -- "${work:?}"/* 2>/dev/null' EXIT

warned=0
failed=""
capacity=""

# Runs a suite program and judges its exit status; returns 1 after an
# error or a fatal status (reported).
try() {
    status=0
    "$@" || status=$?
    case $status in
    1 | 3) ;;
    0)
        echo "nightly-job: $(basename "$1") ended with a warning" >&2
        warned=1
        ;;
    *)
        echo "nightly-job: $(basename "$1") failed with status $status" >&2
        return 1
        ;;
    esac
    return 0
}

# The same for a step the later ones need: a failure ends the job.
run() {
    try "$@" || stop "$(basename "$1") failed with status $status"
}

# Writes text (the rest of the arguments) into a file of the job's in one
# rename.
put_file() {
    own_entry "$1"
    printf '%s\n' "$2" >"$1.new" && mv -- "$1.new" "$1" || stop "cannot write $1"
}

# The files the steps read and none of them makes.
check_site() {
    missing=""
    for f in A_config.sys A_shift.sys A_holiday.sys A_imgmap.sys A_queuemap.sys A_term_par.sys \
        A_odb_user.sys A_odb_base.sys A_uaf.sys A_validate.sys A_tariff.sys A_terminals.par A_storage.par; do
        [ -f "$data/$f" ] || missing="$missing $f"
    done
    if [ -n "$missing" ]; then
        stop "the site is not set up: missing in $data:$missing (the README's set-up makes them)"
    fi
    for f in "$descr/charges.desc" "$descr/charges_csv.desc"; do
        [ -f "$f" ] || stop "missing description file $f"
    done
}

# ---- the period store --------------------------------------------------

# The newest chunk of a store (its directory), or nothing.
newest_chunk() {
    for c in "$1"/[0-9][0-9][0-9][0-9][0-9][0-9]; do
        [ -d "$c" ] && newest=$c
    done
    printf '%s' "${newest:-}"
    newest=""
}

# Takes into the store of the period the records of the night that it has
# not taken yet, and keeps them as one chunk with the new ledger.
take_new_records() {
    store=$1
    own_dir "$store"
    last=$(newest_chunk "$store")
    ledger=$work/ledger
    if [ -n "$last" ]; then
        own_entry "$last/ledger"
        cp -- "$last/ledger" "$ledger" || stop "cannot read $last/ledger"
    else
        : >"$ledger"
    fi
    : >"$work/lines"
    taken_any=0
    # shellcheck disable=SC2086 # the lists are split into file names
    take_kind acct ACCT "process accounting records" " (is process accounting switched on?)" A_procstat.sys $pacct_files
    # Linux keeps one login record for wtmp and wtmpx: read as XWTMP it keeps
    # the whole user name (32 characters; WTMP keeps 8).
    # shellcheck disable=SC2086
    take_kind login XWTMP "login records" "" A_wtmpstat.sys $wtmp_files
    # The activity file starts again with each period; the one of the period
    # before holds the project switches of the hours after its end.
    activity_files=$data/A_activity.sys
    if [ -f "$store/previous" ]; then
        activity_files="$history/period_$(cat -- "$store/previous")/A_activity.sys $activity_files"
    fi
    # shellcheck disable=SC2086
    take_kind activity ACTIVITY "" "" A_lgistat.sys $activity_files
    if [ -n "$print_logs" ]; then
        take_print_logs
    fi
    [ "$taken_any" = 1 ] || return 0

    # The chunk and its ledger: made aside, then given their number in one
    # rename.
    chunk=$store/chunk.tmp
    own_entry "$chunk"
    rm -rf -- "$chunk"
    mkdir -- "$chunk" || stop "cannot make $chunk"
    sort -T "$work" -o "$chunk/records" -- "$work/lines" </dev/null || stop "cannot sort the night's records into $chunk"
    mv -- "$ledger" "$chunk/ledger" || stop "cannot write $chunk/ledger"
    n=1
    [ -n "$last" ] && n=$((1${last##*/} - 1000000 + 1))
    name=$store/$(printf '%06d' "$n")
    mv -- "$chunk" "$name" || stop "cannot keep the night's records as $name"
    echo "== $(wc -l <"$name/records") new records kept as $name"
}

# The identity of a file's first whole record: "crc size" of cksum.
first_record_id() {
    if [ "$2" = text ]; then
        head -n 1 -- "$1" | cksum
    else
        head -c "$2" -- "$1" | cksum
    fi
}

# The bytes already taken this period from the file whose identity is $2.
ledger_taken() {
    awk -v k="$1" -v id="$2" '$1 == k && ($2 " " $3) == id { t = $4 } END { print t + 0 }' "$ledger"
}

ledger_set() {
    awk -v k="$1" -v id="$2" '!($1 == k && ($2 " " $3) == id)' "$ledger" >"$ledger.new" &&
        printf '%s %s %s\n' "$1" "$2" "$3" >>"$ledger.new" && mv -- "$ledger.new" "$ledger" ||
        stop "cannot write the ledger"
}

# Unpacks a compressed file into a work file; prints the name to read.
readable() {
    case $1 in
    *.gz)
        w=$(mktemp "$work/unpacked.XXXXXX") || stop "cannot make a work file in $work"
        zcat -- "$1" >"$w" || stop "cannot unpack $1"
        printf '%s' "$w"
        ;;
    *) printf '%s' "$1" ;;
    esac
}

# The new part of a file: the bytes after those already taken, whole
# records only (size: a record size, or "text" for whole lines), into
# $piece; sets new_taken to the bytes taken after it, or 0 when nothing is
# new.
new_part() {
    kind=$1
    input=$2
    size=$3
    shown=$4
    length=$(wc -c <"$input") || stop "cannot read $shown"
    new_taken=0
    if [ "$size" = text ]; then
        [ "$length" -gt 0 ] || return 0
    else
        [ "$length" -ge "$size" ] || return 0
    fi
    id=$(first_record_id "$input" "$size")
    taken=$(ledger_taken "$kind" "$id")
    if [ "$length" -lt "$taken" ]; then
        echo "nightly-job: warning: $shown holds $length bytes, fewer than the $taken already taken from it this period: taken again from its start" >&2
        warned=1
        taken=0
    fi
    piece=$work/piece
    tail -c +"$((taken + 1))" -- "$input" >"$piece" || stop "cannot read $shown"
    have=$((length - taken))
    if [ "$size" = text ]; then
        # A last line without its newline is still being written.
        if [ "$have" -gt 0 ] && [ "$(tail -c 1 -- "$piece" | od -An -tx1 | tr -d ' ')" != 0a ]; then
            have=$((have - $(tail -n 1 -- "$piece" | wc -c)))
        fi
    else
        have=$((have - have % size))
    fi
    [ "$have" -gt 0 ] || return 0
    head -c "$have" -- "$piece" >"$piece.whole" && mv -- "$piece.whole" "$piece" || stop "cannot read $shown"
    new_taken=$((taken + have))
}

# Converts the new records of each file of a list with A_convert FORMAT
# /TYPE=type, one file at a time, into the night's lines. When every file
# is missing or empty and the kind is one the night needs, one line says
# so and the job ends with its warning status.
take_kind() {
    kind=$1
    type=$2
    what=$3
    hint=$4
    output=$data/$5
    shift 5
    case $kind in
    acct) size=$acct_size ;;
    login) size=$login_size ;;
    *) size=$activity_size ;;
    esac
    present=0
    for f in "$@"; do
        [ -f "$f" ] && [ -s "$f" ] || continue
        present=1
        input=$(readable "$f")
        new_part "$kind" "$input" "$size" "$f"
        [ "$new_taken" -gt 0 ] || continue
        extra=""
        [ "$type" = ACTIVITY ] && extra=/NOLGIPROJ
        rm -f -- "$output"
        # The double quotes belong to the command language: a file name
        # holding "/" is quoted.
        run "$bin/A_convert" FORMAT "/TYPE=$type" /ZERO $extra "\"$piece\"" </dev/null
        if [ -f "$output" ]; then
            cat -- "$output" >>"$work/lines" || stop "cannot keep the records of $f"
            rm -f -- "$output"
        fi
        ledger_set "$kind" "$id" "$new_taken"
        taken_any=1
        [ "$input" != "$f" ] && rm -f -- "$input"
    done
    if [ "$present" = 0 ] && [ -n "$what" ]; then
        echo "nightly-job: warning: no $what for $day: $* missing or empty$hint" >&2
        warned=1
    fi
    return 0
}

# The print logs of PRINT_LOGS, one "printer log-file" line each: each
# log's new lines converted with its printer's name.
take_print_logs() {
    [ -f "$print_logs" ] || {
        echo "nightly-job: warning: no print logs: $print_logs (PRINT_LOGS) is missing" >&2
        warned=1
        return 0
    }
    list=$work/printers.list
    output=$data/A_prtstat.sys
    while read -r printer plog rest; do
        [ -n "$printer" ] && [ -n "${plog:-}" ] || continue
        [ -f "$plog" ] && [ -s "$plog" ] || continue
        input=$(readable "$plog")
        new_part "print:$printer" "$input" text "$plog"
        [ "$new_taken" -gt 0 ] || continue
        printf '%s %s\n' "$printer" "$piece" >"$list" || stop "cannot write $list"
        rm -f -- "$output"
        run "$bin/A_convert" FORMAT /TYPE=PRINT /ZERO "\"$list\"" </dev/null
        if [ -f "$output" ]; then
            cat -- "$output" >>"$work/lines" || stop "cannot keep the records of $plog"
            rm -f -- "$output"
        fi
        # A log is known by its printer and its first line.
        ledger_set "print:$printer" "$id" "$new_taken"
        taken_any=1
        [ "$input" != "$plog" ] && rm -f -- "$input"
    done <"$print_logs"
    return 0
}

# ---- the period's selection --------------------------------------------

# The period's "acc_" file, made again from every chunk of its store; the
# only "acc_" file of the data directory (any other is moved aside, the
# selection would read it). Returns 1 when the period holds no record.
make_period_file() {
    store=$1
    start=$2
    acc=$data/acc_$start
    set --
    for c in "$store"/[0-9][0-9][0-9][0-9][0-9][0-9]; do
        [ -d "$c" ] || continue
        own_entry "$c/records"
        [ -s "$c/records" ] && set -- "$@" "$c/records"
    done
    for f in "$data"/acc_*; do
        [ -e "$f" ] || [ -L "$f" ] || continue
        [ "$f" = "$acc" ] && continue
        aside=$history/$(basename "$f").stray.$(date +%Y%m%d%H%M%S)
        mv -- "$f" "$aside" || stop "cannot move $f aside"
        echo "nightly-job: warning: $f is not the period's: moved to $aside" >&2
        warned=1
    done
    own_entry "$acc"
    if [ $# -eq 0 ]; then
        rm -f -- "$acc"
        return 1
    fi
    sort -m -T "$work" -o "$data/nightly-period.work" -- "$@" </dev/null || stop "cannot merge the period's records"
    mv -- "$data/nightly-period.work" "$acc" || stop "cannot write $acc"
    return 0
}

# The capacity interval of the node record (minutes), 0 when there is none.
capacity_interval() {
    "$bin/A_config" REPORT </dev/null 2>/dev/null |
        sed -n 's/^ *Capacity_Interval\.*: *\([0-9][0-9]*\) *$/\1/p' | head -n 1
}

# Recomputes the period's statistics, audit and capacity records for the
# window since..before. The audit file is made afresh: the one before is
# kept aside (and put back when the selection fails) until the new one
# stands.
select_period() {
    audit=$data/A_audit.dat
    aside=$data/A_audit.dat.nightly-aside
    own_entry "$aside"
    own_entry "$audit"
    if [ -f "$aside" ]; then
        # An earlier run was cut short: the file before it is aside already,
        # and what stands in its place is recomputed now.
        rm -f -- "$audit"
    elif [ -f "$audit" ]; then
        mv -- "$audit" "$aside" || stop "cannot move $audit aside"
    fi
    status=0
    "$bin/A_tally" SELECT "/SINCE=$1" "/BEFORE=$2" /AUDIT $capacity /ZERO </dev/null || status=$?
    case $status in
    1 | 3) ;;
    0)
        echo "nightly-job: A_tally ended with a warning" >&2
        warned=1
        ;;
    *)
        if [ -f "$aside" ] && [ ! -f "$audit" ]; then mv -- "$aside" "$audit"; fi
        stop "A_tally failed with status $status"
        ;;
    esac
    rm -f -- "$aside"
}

# Writes a CSV listing: one row naming the columns of the description's
# body (its field words, in file order), then the report's lines.
csv_listing() {
    desc=$1
    out=$2
    part=$out.part
    rm -f -- "$part"
    try "$bin/A_digest" REPORT "/DESC_FILE=\"$desc\"" "/OUTPUT=\"$part\"" </dev/null || {
        rm -f -- "$part"
        return 1
    }
    header=$(awk '
        /^[ \t]*select[ \t]*$/ { section = "select"; next }
        /^[ \t]*sort[ \t]*$/ { section = "sort"; next }
        /^[ \t]*body[ \t]*$/ { section = "body"; next }
        section == "select" && match($0, /delimiter[ \t]*:[ \t]*"[^"]*"/) {
            d = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", d); sub(/"$/, "", d); delim = d
        }
        section == "body" {
            line = $0
            gsub(/"[^"]*"/, "", line)
            n = split(line, words, /[ \t]+/)
            for (i = 1; i <= n; i++)
                if (words[i] ~ /^[a-z_0-9]+:?$/ && (i == 1 || words[i - 1] !~ /:$/) && words[i] !~ /^[0-9]/) {
                    w = words[i]; sub(/:$/, "", w)
                    if (w == "=") continue
                    names = names (names == "" ? "" : "\001") w
                }
        }
        END { if (delim == "") delim = ","; gsub(/\001/, delim, names); print names }
    ' "$desc") || header=""
    {
        printf '%s\n' "$header"
        cat -- "$part"
    } >"$out.new" && mv -- "$out.new" "$out" && rm -f -- "$part" || {
        echo "nightly-job: cannot write $out" >&2
        rm -f -- "$out.new" "$part"
        return 1
    }
}

# Each listing is made whatever became of the others: listing what
# command... makes $out.
listing() {
    what=$1
    shift
    rm -f -- "$out"
    if ! "$@"; then
        echo "nightly-job: the $what $out was not made" >&2
        failed="$failed $(basename "$out")"
        rm -f -- "$out"
    fi
}

# The merge and the listings of a day (yyyymmdd) whose capacity listing
# covers that day.
merge_and_list() {
    lday=$1
    run "$bin/A_combine" MERGE </dev/null
    out=$log/charges_$lday.lis
    listing "charge listing" try "$bin/A_digest" REPORT "/DESC_FILE=\"$descr/charges.desc\"" "/OUTPUT=\"$out\"" </dev/null
    out=$log/charges_$lday.csv
    listing "CSV file" csv_listing "$descr/charges_csv.desc" "$out"
    if [ -n "$capacity" ] || [ -f "$data/A_cap.sys" ]; then
        out=$log/capacity_$lday.lis
        if [ -f "$descr/capacity.desc" ]; then
            listing "capacity listing" try "$bin/A_digest" CAPACITY "/DESC_FILE=\"$descr/capacity.desc\"" \
                "/SINCE=$(cmd_date "$lday" 0)" "/BEFORE=$(cmd_date "$lday" 1)" "/OUTPUT=\"$out\"" </dev/null
        else
            echo "nightly-job: no capacity listing: missing description file $descr/capacity.desc" >&2
            warned=1
        fi
    fi
}

# Ends the job when a listing failed.
end_if_failed() {
    if [ -n "$failed" ]; then
        echo "nightly-job: == $(date) nightly job for $(cmd_date "$day" 0): failed:$failed" >&2
        [ "$joblog" != - ] && echo "nightly-job: the night of $day failed: not made:$failed (see $joblog)" >&3
        exit 2
    fi
}

# ---- closing a period ---------------------------------------------------

# Closes the period that began on $1 on the night $day: its last records,
# its final bill up to $day, then its files into the history directory and
# a new store for the period that begins on $day. Each step is done once
# however often the night is run.
close_period() {
    old=$1
    old_store=$state/$old
    last_day=$(day_after "$day" -1)
    if [ ! -f "$old_store/closed" ]; then
        take_new_records "$old_store"
        echo "== the billing period that began on $(cmd_date "$old" 0) ends on $(cmd_date "$last_day" 0): its bill"
        if make_period_file "$old_store" "$old"; then
            select_period "$(cmd_date "$old" 0)" "$(cmd_date "$day" 0)"
            merge_and_list "$last_day"
            end_if_failed
        else
            echo "nightly-job: warning: the period that began on $old holds no record: no bill" >&2
            warned=1
        fi
        put_file "$old_store/closed" "$day"
    fi
    archive=$history/period_$old
    own_dir "$archive"
    cp -p -- "$data/A_stat.sys" "$archive/A_stat.sys" 2>/dev/null
    cp -p -- "$data/A_stat.dat" "$archive/A_stat.dat" 2>/dev/null
    # The new store: the print logs' ledger and the print records converted
    # after the new period's start go on (they carry the time they were
    # converted, and the old bill ended before it).
    new_store=$state/$day
    own_entry "$new_store"
    if [ ! -d "$new_store" ]; then
        tmp=$state/$day.tmp
        own_entry "$tmp"
        rm -rf -- "$tmp"
        mkdir -p -- "$tmp/000001" || stop "cannot make $tmp"
        last=$(newest_chunk "$old_store")
        if [ -n "$last" ]; then
            awk '$1 ~ /^print:/' "$last/ledger" >"$tmp/000001/ledger" || stop "cannot carry the print ledger"
        else
            : >"$tmp/000001/ledger"
        fi
        set --
        for c in "$old_store"/[0-9][0-9][0-9][0-9][0-9][0-9]; do
            [ -s "$c/records" ] && set -- "$@" "$c/records"
        done
        : >"$tmp/000001/records"
        if [ $# -gt 0 ]; then
            sort -m -T "$work" -- "$@" </dev/null | awk -v from="${day}000000" 'substr($0, 15, 2) == "VP" && substr($0, 1, 14) >= from' \
                >"$tmp/000001/records" || stop "cannot carry the print records"
        fi
        printf '%s\n' "$old" >"$tmp/previous" || stop "cannot write $tmp/previous"
        mv -- "$tmp" "$new_store" || stop "cannot make $new_store"
    fi
    # The old period's files, each moved once.
    move_once "$data/acc_$old" "$archive/acc_$old"
    move_once "$data/A_audit.dat" "$archive/A_audit.dat"
    move_once "$data/A_activity.sys" "$archive/A_activity.sys"
    # The merge values a period from the last sample before its start on.
    newest_sample=""
    for f in "$data"/str_*; do
        [ -f "$f" ] || continue
        [ -n "$newest_sample" ] && move_once "$newest_sample" "$archive/$(basename "$newest_sample")"
        newest_sample=$f
    done
    put_file "$state/period" "$day"
    move_once "$old_store" "$archive/store"
    echo "== the period that began on $(cmd_date "$old" 0) is in $archive"
    echo "== a new billing period starts on $(cmd_date "$day" 0)"
}

move_once() {
    [ -e "$1" ] || return 0
    if [ -e "$2" ]; then
        echo "nightly-job: warning: $2 exists already: $1 left where it is" >&2
        warned=1
        return 0
    fi
    mv -- "$1" "$2" || stop "cannot move $1 to $2"
}

# ---- the night -----------------------------------------------------------

echo "== $(date) nightly job for $(cmd_date "$day" 0)"
check_site
interval=$(capacity_interval)
[ "${interval:-0}" -gt 0 ] 2>/dev/null && capacity=/CAPACITY

own_entry "$state/period"
period=""
[ -f "$state/period" ] && read -r period <"$state/period"
if [ -n "$period" ] && [ "$(date -d "$period" +%Y%m%d 2>/dev/null)" != "$period" ]; then
    stop "$state/period holds no day ($period)"
fi
if [ -z "$period" ]; then
    # The first night ever: an audit file of an earlier way of running is
    # kept, the period's own is made from its records.
    if [ -f "$data/A_audit.dat" ]; then
        mv -- "$data/A_audit.dat" "$history/A_audit.dat.before_$day" || stop "cannot move A_audit.dat to $history"
    fi
    put_file "$state/period" "$day"
    period=$day
    echo "== a new billing period starts on $(cmd_date "$day" 0)"
elif [ "$day" -lt "$period" ]; then
    stop "$day lies before the billing period, which began on $period"
elif [ "${JOB_NEW_PERIOD:-no}" = yes ] && [ "$day" -gt "$period" ]; then
    close_period "$period"
    period=$day
elif [ "${JOB_NEW_PERIOD:-no}" = yes ]; then
    echo "== the billing period that begins on $(cmd_date "$day" 0) has begun already: not closed again"
fi
# A store of a closed period left behind by a run cut short is put away.
for s in "$state"/[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]; do
    [ -d "$s" ] && [ "$s" != "$state/$period" ] && [ -f "$s/closed" ] && own_dir "$history/period_$(basename "$s")" &&
        move_once "$s" "$history/period_$(basename "$s")/store"
done

store=$state/$period
since=$(cmd_date "$period" 0)
before=$(cmd_date "$day" 2)
take_new_records "$store"
if ! make_period_file "$store" "$period"; then
    echo "nightly-job: warning: nothing to bill yet: no record of any kind since $since" >&2
    echo "== $(date) nightly job for $(cmd_date "$day" 0) done"
    exit 1
fi
select_period "$since" "$before"

# A_probe ends with status 3 after a whole sample and with its warning
# status 0 when the tree moved while it walked (the sample is kept and the
# log says so); any other status leaves A_storage.sys where it is, and the
# merge values the storage from the samples it already has.
sample=$data/str_$day
own_entry "$sample"
if [ -f "$sample" ]; then
    echo "== $sample was taken by an earlier run of the night: kept"
else
    status=0
    "$bin/A_probe" </dev/null || status=$?
    case $status in
    3) mv -- "$data/A_storage.sys" "$sample" || stop "cannot keep the sample as str_$day" ;;
    0)
        mv -- "$data/A_storage.sys" "$sample" || stop "cannot keep the sample as str_$day"
        echo "nightly-job: warning: A_probe ended with a warning: the tree moved while it was sampled; str_$day kept" >&2
        warned=1
        ;;
    *)
        echo "nightly-job: A_probe ended with status $status: no storage sample for $day" >&2
        warned=1
        ;;
    esac
fi

merge_and_list "$day"
end_if_failed
echo "== $(date) nightly job for $(cmd_date "$day" 0) done"
exit "$warned"
