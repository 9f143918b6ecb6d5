#!/bin/sh
# The nightly accounting job: yesterday's usage of this host, from its own
# process accounting and login records, added to the statistics and priced.
#
#   0. the site is checked: every file the steps read and none of them
#      makes must be there (A_config, A_permit and A_tariff make them, and
#      A_terminals.par and A_storage.par are the operator's; see the
#      README); what is missing is named and the job stops;
#   1. A_convert turns the process accounting files and the login record
#      files into formatted accounting records (a compressed file is
#      unpacked into a work file of the data directory first); a kind of
#      input with no records (its files missing or empty: process
#      accounting switched off, say) is named in one line and the job
#      ends with its warning status;
#   2. the outputs become one "acc_" file in time order;
#   3. A_tally SELECT /AUDIT adds the day's usage to A_stat.sys and
#      A_audit.dat; the "acc_" file then moves to the history directory,
#      so that the next night reads only its own day;
#   4. A_probe samples the directories of A_storage.par; only a whole
#      sample (exit status 3) becomes the day's "str_" file;
#   5. A_combine MERGE rebuilds A_stat.dat, with the storage in block weeks;
#   6. A_digest REPORT writes the charge listing and a CSV file of the
#      statistics so far into the log directory.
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
# Files of the lists that do not exist, and empty ones, are passed over.
set -u
: "${VELOR_HOME:?VELOR_HOME must name the installation home}"
bin=$VELOR_HOME/bin
data=${VELOR_DATA:-$VELOR_HOME/data}
history=${VELOR_HISTORY:-$VELOR_HOME/history}
log=${VELOR_LOG:-$VELOR_HOME/log}
descr=${VELOR_DESCR:-$VELOR_HOME/description}
pacct_files=${PACCT_FILES:-/var/log/account/pacct.0 /var/log/account/pacct}
wtmp_files=${WTMP_FILES:-/var/log/wtmp.1 /var/log/wtmp}
TZ=${JOB_TZ:-UTC}
LC_ALL=C
export TZ LC_ALL
PATH=/usr/bin:/bin
export PATH

day=${JOB_DAY:-$(date -d yesterday +%Y%m%d)}
since=$(date -d "$day" +%d-%b-%Y) || exit 2
before=$(date -d "$day +1 day" +%d-%b-%Y) || exit 2
work=""
trap 'rm -f -- "$work"' EXIT
warned=0

# Runs a suite program and judges its exit status.
run() {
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
        exit 2
        ;;
    esac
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
            work=$(mktemp "$data/convert.XXXXXX") || exit 2
            zcat -- "$f" >"$work" || { echo "nightly-job: cannot unpack $f" >&2; exit 2; }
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
        echo "nightly-job: the site is not set up: missing in $data:$missing (the README's set-up makes them)" >&2
        exit 2
    fi
    for f in "$descr/charges.desc" "$descr/charges_csv.desc"; do
        [ -f "$f" ] || { echo "nightly-job: missing description file $f" >&2; exit 2; }
    done
}

echo "== $(date) nightly job for $since"
check_site
# shellcheck disable=SC2086 # the lists are split into file names
convert ACCT "process accounting records" " (is process accounting switched on?)" A_procstat.sys $pacct_files
# shellcheck disable=SC2086
convert WTMP "login records" "" A_wtmpstat.sys $wtmp_files

# The selection reads its files one after the other, each dated by its
# first record: the day's records go into one file in time order.
# An "acc_" file left in the data directory by a failed run of the same
# day is made again; one in the history directory means the day has been
# selected already.
acc=$data/acc_$day
if [ -e "$history/acc_$day" ]; then
    echo "nightly-job: $history/acc_$day exists: $day has been selected already" >&2
    exit 2
fi
set --
for f in "$data/A_procstat.sys" "$data/A_wtmpstat.sys"; do
    [ -f "$f" ] && set -- "$@" "$f"
done
sort -o "$acc" -- "$@" </dev/null || exit 2
rm -f -- "$data/A_procstat.sys" "$data/A_wtmpstat.sys"

zero=""
if [ "${JOB_NEW_PERIOD:-no}" = yes ]; then
    mkdir -p -- "$history" || exit 2
    if [ -f "$data/A_audit.dat" ]; then
        mv -- "$data/A_audit.dat" "$history/A_audit.dat.before_$day" || exit 2
    fi
    # The merge values a period from the last sample before its start on.
    newest=""
    for f in "$data"/str_*; do
        [ -f "$f" ] || continue
        [ -n "$newest" ] && { mv -- "$newest" "$history/" || exit 2; }
        newest=$f
    done
    zero=/ZERO
    echo "nightly-job: a new billing period starts on $since"
fi
run "$bin/A_tally" SELECT "/SINCE=$since" "/BEFORE=$before" /AUDIT $zero </dev/null
mkdir -p -- "$history" && mv -- "$acc" "$history/" || exit 2

# A_probe ends with status 3 only after a whole sample; any other status
# leaves A_storage.sys where it is, and the merge values the storage from
# the samples it already has.
status=0
"$bin/A_probe" </dev/null || status=$?
if [ "$status" -eq 3 ]; then
    mv -- "$data/A_storage.sys" "$data/str_$day" || exit 2
else
    echo "nightly-job: A_probe ended with status $status: no storage sample for $day" >&2
    warned=1
fi

run "$bin/A_combine" MERGE </dev/null

mkdir -p -- "$log" || exit 2
for kind in charges charges_csv; do
    out=$log/${kind}_$day.lis
    [ "$kind" = charges_csv ] && out=$log/charges_$day.csv
    rm -f -- "$out"
    run "$bin/A_digest" REPORT "/DESC_FILE=\"$descr/$kind.desc\"" "/OUTPUT=\"$out\"" </dev/null
done

echo "== $(date) nightly job for $since done"
exit "$warned"
