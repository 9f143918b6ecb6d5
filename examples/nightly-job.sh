#!/bin/sh
# The nightly accounting job: yesterday's usage of this host, from its own
# process accounting and login records, added to the statistics and priced.
#
#   0. the site is checked: every file the steps read and none of them
#      makes must be there (A_config, A_permit and A_tariff make them, and
#      A_terminals.par and A_storage.par are the operator's; see the
#      README); what is missing is named and the job stops;
#   1. A_convert turns the process accounting files and the login record
#      files (as XWTMP: whole user names) into formatted accounting
#      records (a compressed file is unpacked into a work file of the data
#      directory first); a kind of
#      input with no records (its files missing or empty: process
#      accounting switched off, say) is named in one line and the job
#      ends with its warning status;
#   2. the outputs become one "acc_" file in time order;
#   3. A_tally SELECT /AUDIT adds the day's usage to A_stat.sys and
#      A_audit.dat, and to A_cap.sys (/CAPACITY) when the site's node record
#      has a capacity interval; the "acc_" file then moves to the history
#      directory, so that the next night reads only its own day. A night
#      whose selection committed is never selected again, however its run
#      ended (see "A day selected once" below);
#   4. A_probe samples the directories of A_storage.par; a whole sample
#      (exit status 3), or one during which the tree moved (status 0, a
#      warning), becomes the day's "str_" file;
#   5. A_combine MERGE rebuilds A_stat.dat, with the storage in block weeks;
#   6. A_digest REPORT writes the charge listing and a CSV file of the
#      statistics so far into the log directory (the CSV file begins with
#      one row naming its columns), and A_digest CAPACITY the day's
#      capacity listing when capacity is collected. Each listing is made
#      whatever became of the others; the log names each one that failed.
#
# Privacy: the job runs with umask 077, so every file it makes (the
# "acc_" and "str_" files, the statistics, the listings, its log) is
# readable by the owner alone, and it writes its own log (0600) rather
# than leaving that to the crontab line's redirection.
#
# A day selected once: before the selection the job notes the day and a
# checksum of the files a selection changes (A_stat.sys, A_audit.dat,
# A_cap.sys) in history/nightly-job.selecting. A rerun of that day whose
# files no longer match (after the selection's journal has been settled)
# knows that the earlier selection committed although its run was killed
# or reported a failure: it keeps the "acc_" file in the history directory
# and goes on with the steps after the selection instead of adding the
# day again.
#
# Run it as root (it reads the accounting files and samples every
# directory), from cron, after midnight and before the daily rotation of
# the accounting files (examples/crontab). Everything it runs is named by
# its full path, so cron's short PATH does.
#
# The suite's exit statuses: 1 success, 3 information, 0 warning, 2 error,
# 4 fatal. A warning is reported and the job goes on; an error ends it.
# The job itself exits 0 when every step succeeded, 1 after a warning and
# 2 when a step failed.
#
# Settings (environment), with their defaults:
#   VELOR_HOME     the installation home (required)
#   VELOR_DATA     the data directory ($VELOR_HOME/data)
#   VELOR_HISTORY  where the day's "acc_" file is kept ($VELOR_HOME/history)
#   VELOR_LOG      where the listings go ($VELOR_HOME/log)
#   VELOR_DESCR    the description files ($VELOR_HOME/description)
#   PACCT_FILES    process accounting files, Debian's: the one rotated last
#                  and the current one
#                  ("/var/log/account/pacct.0 /var/log/account/pacct")
#   WTMP_FILES     login record files ("/var/log/wtmp.1 /var/log/wtmp")
#   JOB_DAY        the day to account, yyyymmdd (yesterday)
#   JOB_NEW_PERIOD "yes" on the first night of a billing period: the
#                  previous period's A_audit.dat and all but the newest
#                  "str_" sample move to the history directory, and the
#                  selection runs with /ZERO, so that the statistics and
#                  the listings start again from this day (keep the last
#                  listing of the period before: it is the period's bill)
#   JOB_TZ         the time zone of the conversion and the selection (UTC;
#                  a day in UTC has no repeated hour at the autumn clock
#                  change, and the shift times are UTC times then)
#   JOB_LOG        the job's log, appended to ($VELOR_LOG/nightly-job.log);
#                  "-" keeps the messages on standard output and error
# Files of the lists that do not exist, and empty ones, are passed over.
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
joblog=${JOB_LOG:-$log/nightly-job.log}
TZ=${JOB_TZ:-UTC}
LC_ALL=C
export TZ LC_ALL
PATH=/usr/bin:/bin
export PATH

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

day=${JOB_DAY:-$(date -d yesterday +%Y%m%d)}
since=$(date -d "$day" +%d-%b-%Y) || exit 2
before=$(date -d "$day +1 day" +%d-%b-%Y) || exit 2
work=""
trap 'rm -f -- "$work"' EXIT
warned=0
failed=""
capacity=""

# Ends the job after a step that the later steps need failed.
stop() {
    echo "nightly-job: stopped: $1" >&2
    [ "$joblog" != - ] && echo "nightly-job: the night of $day failed: $1 (see $joblog)" >&3
    exit 2
}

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

# Converts each existing file of a list with A_convert FORMAT /TYPE=type
# into the output file; a file ending in .gz is unpacked into a work file
# first. The first file converted empties the output (/ZERO). An empty
# file is passed over: the converter would take it as a day without
# records. When no file gave a record, one line says so and the job ends
# with its warning status.
convert() {
    type=$1
    what=$2
    hint=$3
    output=$data/$4
    shift 4
    zero=/ZERO
    rm -f -- "$output"
    for f in "$@"; do
        [ -f "$f" ] || continue
        input=$f
        case $f in
        *.gz)
            work=$(mktemp "$data/convert.XXXXXX") || stop "cannot make a work file in $data"
            zcat -- "$f" >"$work" || stop "cannot unpack $f"
            input=$work
            ;;
        esac
        if [ ! -s "$input" ]; then
            [ -n "$work" ] && rm -f -- "$work"
            work=""
            continue
        fi
        # The double quotes belong to the command language: a file name
        # holding "/" is quoted.
        run "$bin/A_convert" FORMAT "/TYPE=$type" $zero "\"$input\"" </dev/null
        zero=""
        if [ -n "$work" ]; then
            rm -f -- "$work"
            work=""
        fi
    done
    if [ ! -s "$output" ]; then
        echo "nightly-job: warning: no $what for $day: $* missing or empty$hint" >&2
        warned=1
        rm -f -- "$output"
    fi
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

# What a selection changes, as one checksum: the statistics, audit and
# capacity files (those that exist).
selection_files_sum() {
    (
        cd -- "$data" || exit 2
        set --
        for f in A_stat.sys A_audit.dat A_cap.sys; do
            [ -f "$f" ] && set -- "$@" "$f"
        done
        [ $# -gt 0 ] && cksum -- "$@"
    ) | cksum
}

# Whether an earlier run of this day has selected it: its "acc_" file kept
# in the history directory, or a selection that committed after the job
# noted its files (history/nightly-job.selecting), although the run that
# started it ended before it could say so.
marker=$history/nightly-job.selecting
day_committed_before() {
    [ -f "$marker" ] && [ ! -L "$marker" ] || return 1
    read -r noted_day noted_sum <"$marker" || return 1
    [ "$noted_day" = "$day" ] || return 1
    # A selection cut short inside its commit left its journal: the merge
    # program settles it (finished or undone) before anything reads the
    # files, so that the comparison sees what stands.
    if [ -s "$data/A_tally.journal" ]; then
        try "$bin/A_combine" IDENT </dev/null >/dev/null || stop "the selection's journal could not be settled"
    fi
    [ "$(selection_files_sum)" != "$noted_sum" ]
}

# Keeps the day's "acc_" file in the history directory.
keep_acc() {
    mv -- "$acc" "$history/" || stop "cannot move $acc to $history"
    rm -f -- "$marker"
}

# The capacity interval of the node record (minutes), 0 when there is none.
capacity_interval() {
    "$bin/A_config" REPORT </dev/null 2>/dev/null |
        sed -n 's/^ *Capacity_Interval\.*: *\([0-9][0-9]*\) *$/\1/p' | head -n 1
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

echo "== $(date) nightly job for $since"
check_site

acc=$data/acc_$day
if [ -e "$history/acc_$day" ]; then
    stop "$history/acc_$day exists: $day has been selected already"
fi
if day_committed_before; then
    echo "nightly-job: warning: an earlier run's selection of $day committed although that run did not end well;" \
        "$day is not selected again" >&2
    warned=1
    if [ -f "$acc" ]; then
        keep_acc
    else
        rm -f -- "$marker"
    fi
else
    # shellcheck disable=SC2086 # the lists are split into file names
    convert ACCT "process accounting records" " (is process accounting switched on?)" A_procstat.sys $pacct_files
    # Linux keeps one login record for wtmp and wtmpx: read as XWTMP it keeps
    # the whole user name (32 characters; WTMP keeps 8).
    # shellcheck disable=SC2086
    convert XWTMP "login records" "" A_wtmpstat.sys $wtmp_files

    # The selection reads its files one after the other, each dated by its
    # first record: the day's records go into one file in time order. An
    # "acc_" file left in the data directory by a failed run of the same day
    # is made again.
    set --
    for f in "$data/A_procstat.sys" "$data/A_wtmpstat.sys"; do
        [ -f "$f" ] && set -- "$@" "$f"
    done
    sort -o "$acc" -- "$@" </dev/null || stop "cannot sort the day's records into $acc"
    rm -f -- "$data/A_procstat.sys" "$data/A_wtmpstat.sys"

    zero=""
    if [ "${JOB_NEW_PERIOD:-no}" = yes ]; then
        if [ -f "$data/A_audit.dat" ]; then
            mv -- "$data/A_audit.dat" "$history/A_audit.dat.before_$day" || stop "cannot move A_audit.dat to $history"
        fi
        # The merge values a period from the last sample before its start on.
        newest=""
        for f in "$data"/str_*; do
            [ -f "$f" ] || continue
            [ -n "$newest" ] && { mv -- "$newest" "$history/" || stop "cannot move $newest to $history"; }
            newest=$f
        done
        zero=/ZERO
        echo "nightly-job: a new billing period starts on $since"
    fi
    interval=$(capacity_interval)
    [ "${interval:-0}" -gt 0 ] 2>/dev/null && capacity=/CAPACITY

    # Noted before the selection, replaced whole: a rerun tells by it whether
    # this selection committed.
    printf '%s %s\n' "$day" "$(selection_files_sum)" >"$marker.new" && mv -- "$marker.new" "$marker" ||
        stop "cannot write $marker"
    status=0
    "$bin/A_tally" SELECT "/SINCE=$since" "/BEFORE=$before" /AUDIT $capacity $zero </dev/null || status=$?
    case $status in
    1 | 3) ;;
    0)
        echo "nightly-job: A_tally ended with a warning" >&2
        warned=1
        ;;
    *)
        echo "nightly-job: A_tally failed with status $status" >&2
        if day_committed_before; then
            echo "nightly-job: warning: the selection of $day committed all the same: the day is kept as selected" >&2
            warned=1
        else
            rm -f -- "$marker"
            stop "A_tally failed with status $status"
        fi
        ;;
    esac
    keep_acc
fi

# A_probe ends with status 3 after a whole sample and with its warning
# status 0 when the tree moved while it walked (the sample is kept and the
# log says so); any other status leaves A_storage.sys where it is, and the
# merge values the storage from the samples it already has.
status=0
"$bin/A_probe" </dev/null || status=$?
case $status in
3) mv -- "$data/A_storage.sys" "$data/str_$day" || stop "cannot keep the sample as str_$day" ;;
0)
    mv -- "$data/A_storage.sys" "$data/str_$day" || stop "cannot keep the sample as str_$day"
    echo "nightly-job: warning: A_probe ended with a warning: the tree moved while it was sampled; str_$day kept" >&2
    warned=1
    ;;
*)
    echo "nightly-job: A_probe ended with status $status: no storage sample for $day" >&2
    warned=1
    ;;
esac

run "$bin/A_combine" MERGE </dev/null

# Each listing is made whatever became of the others.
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
out=$log/charges_$day.lis
listing "charge listing" try "$bin/A_digest" REPORT "/DESC_FILE=\"$descr/charges.desc\"" "/OUTPUT=\"$out\"" </dev/null
out=$log/charges_$day.csv
listing "CSV file" csv_listing "$descr/charges_csv.desc" "$out"
if [ -n "$capacity" ] || [ -f "$data/A_cap.sys" ]; then
    out=$log/capacity_$day.lis
    if [ -f "$descr/capacity.desc" ]; then
        listing "capacity listing" try "$bin/A_digest" CAPACITY "/DESC_FILE=\"$descr/capacity.desc\"" \
            "/SINCE=$since" "/BEFORE=$before" "/OUTPUT=\"$out\"" </dev/null
    else
        echo "nightly-job: no capacity listing: missing description file $descr/capacity.desc" >&2
        warned=1
    fi
fi

if [ -n "$failed" ]; then
    echo "nightly-job: == $(date) nightly job for $since: failed:$failed" >&2
    [ "$joblog" != - ] && echo "nightly-job: the night of $day failed: not made:$failed (see $joblog)" >&3
    exit 2
fi
echo "== $(date) nightly job for $since done"
exit "$warned"
