#!/bin/sh
# The cost of the nightly job over a billing period, run by hand (never a
# test): a busy host's 31-day period of 300,000 process records and 2,000
# logins a day (bench/nightly/make_nights.cpp), the job run night after
# night as cron runs it, and the nights named in BENCH_NIGHTS timed beside
# `sa -m` over every process record those nights read.
#
#   sh bench/nightly/run.sh
#
# It builds the installation and the generator in build/ (BENCH_BUILD names
# another configured build directory; BENCH_JOBS the build jobs, 4), installs
# a home in BENCH_DIR (/tmp/velor-nightly-bench, emptied first; about 4 GB
# at the period's end), sets a site up as the README's set-up does (user and
# project accounting, capacity every 15 minutes, three shifts), then runs
# examples/nightly-job.sh of the installation for every night from the 1st
# up to the last of BENCH_NIGHTS ("8 16 31"), each night on the raw files as
# the host has them at that night's 01:30.
#
# A night's selection recomputes the whole period from the records the
# job has kept, so what a timed night finds is made by the nights before
# it taking their new records; their own selections change nothing it
# reads (the statistics, audit and capacity files are made afresh). So
# that the period is built in minutes rather than hours (the selections of
# nights 1 to 30 read 465 days of records), the nights that are not timed
# run the job whole except the selection: A_tally is replaced by a stand-in
# that succeeds, and their merge and listings are those of the statistics
# of the night before. Night 1 runs whole, so every file the selection
# makes exists as on a site. BENCH_EVERY_SELECTION=yes runs every night
# whole.
#
# A timed night reports the job's wall and CPU time (user + system, of every
# process it ran) and its peak memory (the largest resident set of any of
# its processes), each suite program's share (each is run through
# /usr/bin/time; what remains is the job's own commands: sort, mv, awk, the
# shell), and `sa -m` over the raw process records of the period so far,
# run right after it; BENCH_SPLIT=yes then times the last night's selection
# again without its audit records (below). The tools: /usr/bin/time (Debian's package "time":
# `apt-get install time`) and sa (package "acct"; SA=/path names another
# copy, e.g. one unpacked with `apt-get download acct && dpkg-deb -x`).
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD:-$top/build}
w=${BENCH_DIR:-/tmp/velor-nightly-bench}
nights=${BENCH_NIGHTS:-8 16 31}
jobs=${BENCH_JOBS:-4}
timer=/usr/bin/time
sa=${SA:-$(command -v sa || echo /usr/sbin/sa)}
[ -x "$timer" ] || { echo "run.sh: $timer is missing (apt-get install time)" >&2; exit 2; }
[ -x "$sa" ] || { echo "run.sh: sa is missing (apt-get install acct, or SA=/path)" >&2; exit 2; }
last=0
for n in $nights; do [ "$n" -gt "$last" ] && last=$n; done

[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -DVELOR_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" --target installation make_nights >/dev/null
gen=$build/bench/nightly/make_nights

if [ -e "$w" ]; then
    [ -f "$w/.velor-nightly-bench" ] || { echo "run.sh: $w is not this benchmark's: not emptied" >&2; exit 2; }
    rm -rf -- "$w"
fi
umask 077
mkdir -p -- "$w/raw" "$w/storage/projects"
: >"$w/.velor-nightly-bench"
home=$w/home
cmake --install "$build" --prefix "$home" >/dev/null

# Each suite program runs through /usr/bin/time when BENCH_STEPS names a
# file: one line "step NAME wall user system maxrss_kb" a run. With
# BENCH_SKIP_SELECT set, A_tally does nothing and succeeds (see below).
mv -- "$home/bin" "$home/bin.real"
mkdir -- "$home/bin"
ln -s ../bin.real/neb "$home/bin/neb"
for p in "$home/bin.real"/*; do
    [ -f "$p" ] || continue
    name=$(basename "$p")
    cat >"$home/bin/$name" <<EOF
#!/bin/sh
if [ -n "\${BENCH_SKIP_SELECT:-}" ] && [ $name = A_tally ]; then
    echo "A_tally: not run on a night the benchmark does not time"
    exit 1
fi
[ -n "\${BENCH_STEPS:-}" ] || exec "$p" "\$@"
exec $timer -a -o "\$BENCH_STEPS" -f "step $name %e %U %S %M" "$p" "\$@"
EOF
    chmod 755 "$home/bin/$name"
done

# The site, as the README sets one up.
export VELOR_HOME="$home" TZ=UTC
bin=$home/bin
data=$home/data
site() {
    status=0
    yes y | "$@" >>"$w/site.log" 2>&1 || status=$?
    [ "$status" -eq 1 ] || { cat "$w/site.log"; echo "run.sh: $* ended with status $status" >&2; exit 2; }
}
weekdays='/DAYS=(monday,tuesday,wednesday,thursday,friday)'
site "$bin/A_config" DEFAULT '/ENABLE=(user_accounting,project_accounting)' /CAPACITY_INTERVAL=15
site "$bin/A_config" ADD /SHIFT PRIME /START_TIME=8:00 "$weekdays"
site "$bin/A_config" ADD /SHIFT NIGHT /START_TIME=18:00 "$weekdays"
site "$bin/A_config" ADD /SHIFT WEEKEND /START_TIME=0:00 '/DAYS=(saturday,sunday)'
site "$bin/A_permit" DEFAULT /USER '/ENABLE=(project_accounting)'
site "$bin/A_tariff" DEFAULT /MEMORY=0 /IMAGE_COUNT=0 /LOGINS=0 /IMAGE_TIME=0 /CHG_IMAGE_TIME=0
site "$bin/A_tariff" DEFAULT /BACKGROUND /MEMORY=0 /IMAGE_COUNT=0 /LOGINS=0 /IMAGE_TIME=0 /CHG_IMAGE_TIME=0
site "$bin/A_tariff" DEFAULT /BATCH /MEMORY=0 /IMAGE_COUNT=0 /LOGINS=0 /IMAGE_TIME=0 /CHG_IMAGE_TIME=0
: >"$data/A_terminals.par"
head -c 1048576 /dev/zero >"$w/storage/projects/results.dat"
echo "$w/storage" >"$data/A_storage.par"
cp -- "$home/description/charges.desc" "$data/A_rpt_desc.sys"
cp -- "$home/description/audit.desc" "$data/A_audit_desc.sys"
cp -- "$home/description/capacity.desc" "$data/A_cap_desc.sys"
export VELOR_STORAGE_FSTYPES="ext2 ext3 ext4 xfs btrfs zfs jfs f2fs tmpfs overlay"

results=$w/results
: >"$results"
n=1
while [ "$n" -le "$last" ]; do
    "$gen" "$w/raw" "$n"
    day=$(printf '202603%02d' "$n")
    new=no
    [ "$n" -eq 1 ] && new=yes
    timed=no
    for t in $nights; do [ "$t" -eq "$n" ] && timed=yes; done
    steps=""
    skip=""
    [ "$timed" = yes ] && steps=$w/steps_$day && : >"$steps"
    [ "$timed" = no ] && [ "$n" -gt 1 ] && [ -z "${BENCH_EVERY_SELECTION:-}" ] && skip=yes
    status=0
    BENCH_SKIP_SELECT=$skip BENCH_STEPS=$steps JOB_DAY=$day JOB_NEW_PERIOD=$new JOB_TZ=UTC JOB_LOG=$w/job.log \
        PACCT_FILES="$w/raw/pacct.0 $w/raw/pacct" WTMP_FILES="$w/raw/wtmp.1 $w/raw/wtmp" \
        $timer -o "$w/time_$day" -f "%e %U %S %M" sh "$home/examples/nightly-job.sh" || status=$?
    if [ "$status" -gt 1 ]; then
        tail -n 30 "$w/job.log"
        echo "run.sh: the night of $day ended with status $status (log: $w/job.log)" >&2
        exit 2
    fi
    if [ "$timed" = yes ]; then
        "$gen" "$w/raw" "$n" --all-pacct
        $timer -o "$w/sa_$day" -f "%e %U %S %M" "$sa" -m "$w/raw/all.pacct" >/dev/null
        rm -f -- "$w/raw/all.pacct"
        # The last line of each: GNU time puts a line of its own before it
        # when the command's status is not 0.
        echo "$n $(tail -n 1 "$w/time_$day") $(tail -n 1 "$w/sa_$day") $(du -sk "$data" "$home/history" |
            awk '{ k += $1 } END { print k }')" >>"$results"
        echo "night $n timed (status $status)" >&2
    fi
    n=$((n + 1))
done

echo
echo "The nightly job over a period of 300,000 process records and 2,000 logins a day"
echo "(job: examples/nightly-job.sh; sa -m over the same raw process records)"
echo
printf '%5s %9s %9s %9s %9s %9s %7s %7s %9s\n' night "job wall" "job CPU" "peak RSS" "sa wall" "sa CPU" \
    "wall x" "CPU x" "kept"
awk '{
    printf "%5d %8.1fs %8.1fs %7.0fMB %8.2fs %8.2fs %6.1fx %6.1fx %7.0fMB\n",
        $1, $2, $3 + $4, $5 / 1024, $6, $7 + $8, $2 / $6, ($3 + $4) / ($7 + $8), $10 / 1024
}' "$results"
echo
echo "Where the time of night $last goes (wall, CPU, peak RSS per run of each program):"
awk '/^step / {
    printf "  %-12s %8.2fs %8.2fs %7.0fMB\n", $2, $3, $4 + $5, $6 / 1024
    w += $3; c += $4 + $5
} END { printf "  %-12s %8.2fs %8.2fs\n", "programs", w, c }' "$w/steps_$(printf '202603%02d' "$last")"
read -r wall user sys rss <<EOF
$(tail -n 1 "$w/time_$(printf '202603%02d' "$last")")
EOF
awk -v wall="$wall" -v cpu="$(echo "$user $sys" | awk '{ print $1 + $2 }')" '/^step / { w += $3; c += $4 + $5 }
    END { printf "  %-12s %8.2fs %8.2fs   (sort, mv, awk, the shell)\n", "the job", wall - w, cpu - c }' \
    "$w/steps_$(printf '202603%02d' "$last")"

# BENCH_SPLIT=yes: the last night's selection again, on the data it left,
# without the audit and capacity records and then with capacity alone, to
# tell the statistics' share of A_tally from the audit's and capacity's.
if [ "${BENCH_SPLIT:-no}" = yes ]; then
    before=$(date -d "$(printf '202603%02d' "$last") +2 day" +%d-%b-%Y)
    echo "The selection of night $last again, without /AUDIT (wall, CPU, peak RSS):"
    for extra in "" /CAPACITY; do
        $timer -o "$w/split" -f "%e %U %S %M" "$home/bin.real/A_tally" SELECT /SINCE=01-Mar-2026 "/BEFORE=$before" \
            /ZERO $extra </dev/null >"$w/split.log" 2>&1 || true
        tail -n 1 "$w/split" | awk -v what="A_tally /ZERO ${extra:-alone}" '{
            printf "  %-26s %8.2fs %8.2fs %7.0fMB\n", what, $1, $2 + $3, $4 / 1024 }'
    done
fi
