#!/usr/bin/env bash
# Kernel calls per page call under Wine: every kernel-object call of a Windows program is a request to
# wineserver. Runs the shop benchmark (bridge part only) against a wineserver of the build folder's prefix
# that traces every request, then counts the requests made between the benchmark's marks around each page
# batch, less those of a batch without calls (the hand-off to the page; for the asynchronous batch, a batch
# of only the two window drags that frame it), per call; the benchmark's own marking thread is left out. Only
# batches whose end mark came count (the run's last start mark has none). Prints the count per call and per
# process, and per round trip of the floors, then checks the counter against a direct count of the same
# trace (request lines between the line numbers of each closed pair of marks): it fails when a step's totals
# differ by more than 2% or an entry is negative.
# Usage: demo/bench/kernel-calls.sh [build folder (default build-x64)] [calls per batch (100)] [rounds (3)]
# Stops and restarts the build folder's own wineserver only; BENCH_CORES (default 4-7) pins it and the run.
set -eu
build="$(cd "${1:-build-x64}" && pwd)"
calls="${2:-100}"
rounds="${3:-3}"
cores="${BENCH_CORES:-4-7}"
export WINEPREFIX="$build/wineprefix"
server=/usr/lib/wine/wineserver
trace="$build/bench-wineserver-trace.log"
runlog="$build/bench-kernel-calls-run.log"
totals="$build/bench-kernel-calls-totals.txt"
closed="$build/bench-kernel-calls-batches.txt"

# The benchmark stages the installed (stripped) files of the build.
cmake --install "$build" >/dev/null
"$server" -k >/dev/null 2>&1 || true
"$server" -w >/dev/null 2>&1 || true
taskset -c "$cores" "$server" -f -d1 2>"$trace" </dev/null &
tracer=$!
# The programs connect only once the traced server listens on the prefix's socket.
serverdir="server-$(printf %x "$(stat -c %d "$WINEPREFIX")")-$(printf %x "$(stat -c %i "$WINEPREFIX")")"
listening() { compgen -G "${TMPDIR:-/tmp}/*wine*/$serverdir/socket" >/dev/null; }
for _ in $(seq 100); do listening && break; sleep 0.1; done
listening || { echo "the tracing wineserver did not start" >&2; "$server" -k >/dev/null 2>&1; exit 1; }

status=0
taskset -c "$cores" "$build/wine-run.sh" "$build/bin/shop_bench.exe" --rounds "$rounds" --calls "$calls" \
    --no-startup >"$runlog" 2>&1 || status=$?
"$server" -k >/dev/null 2>&1 || true
wait "$tracer" || true
if [ "$status" -ne 0 ]; then
    echo "the benchmark failed ($status), see $runlog" >&2
    exit 1
fi

# A request line of the trace: "<thread>: <request>( ...".
request='^[0-9a-f]+: [a-z_0-9]+[(] '
rm -f "$totals" "$closed"
counted=0
awk -v calls="$calls" -v totals="$totals" -v request="$request" '
BEGIN { floors["bare"] = floors["hop"] = floors["channel"] = 1 }
# Thread to process: the first thread reports its process id; later threads are created by their process.
/: init_first_thread\(\) = / { t = $1; sub(":", "", t); if (match($0, /pid=[0-9a-f]+/)) pid[t] = substr($0, RSTART + 4, RLENGTH - 4) }
/: new_thread\( process=ffffffff/ { t = $1; sub(":", "", t); creating[t] = 1 }
/: new_thread\(\) = 0/ { t = $1; sub(":", "", t); if (creating[t] && match($0, /tid=[0-9a-f]+/)) pid[substr($0, RSTART + 4, RLENGTH - 4)] = pid[t]; creating[t] = 0 }
/: get_startup_info\(\) = 0/ { t = $1; sub(":", "", t); if (match($0, /imagepath=L"[^"]*"/)) { image = substr($0, RSTART + 11, RLENGTH - 12); n = split(image, part, /\\+/); name[pid[t]] = part[n] } }
/name=L"shop_bench_mark_/ {
    match($0, /shop_bench_mark_[a-z]+_[0-9]+_[A-Za-z]+/)
    split(substr($0, RSTART, RLENGTH), f, "_")   # shop bench mark WHAT ROUND STEP
    marker = $1; t = $1; sub(":", "", t); if (t in pid) benchPid = pid[t]
    if (f[4] == "go") {
        # A batch counts only once its end mark comes: until then its requests wait here.
        counting = (f[5] > 0); step = f[6]; open = 0
        for (p in openByProcess) delete openByProcess[p]
        next
    }
    if (counting && f[4] == "end" && f[6] == step) {
        batches[step]++
        total[step] += open
        for (p in openByProcess) { byProcess[step, p] += openByProcess[p]; seen[p] = 1 }
    }
    counting = 0
    next
}
# Page batches leave out the marking thread of the benchmark (it only waits for the page); the floors are its work.
counting && (floors[step] || $1 != marker) && $0 ~ request {
    t = $1; sub(":", "", t)
    open++
    openByProcess[(t in pid) ? pid[t] : "?"]++
}
function per(step, count) { return batches[step] ? count / batches[step] : 0 }
END {
    if (!batches["idle"] || !batches["mouseUp"] || !batches["move"]) { print "no marked batches in the trace"; exit 1 }
    for (s in batches) printf "%s %d %d\n", s, batches[s], total[s] > totals
    printf "wineserver requests per page call (%d batches of %d calls each, less a batch without calls):\n", batches["mouseUp"], calls
    split("mouseUp stopLoading async bare hop channel", steps, " ")
    labels["mouseUp"] = "sync mouseUp"; labels["stopLoading"] = "sync stopLoading"; labels["async"] = "async stopLoading"
    labels["bare"] = "floor: bare ping-pong"; labels["hop"] = "floor: ping-pong + hop"; labels["channel"] = "floor: channel request"
    baseOf["mouseUp"] = baseOf["stopLoading"] = "idle"; baseOf["async"] = "move"
    for (i = 1; i <= 6; i++) {
        s = steps[i]
        if (s == "bare") printf "per round trip of the floors (between two processes, no batch subtracted):\n"
        base = baseOf[s]
        if (!batches[s]) { printf "  %-24s no closed batch\n", labels[s]; missing++; continue }
        v = (per(s, total[s]) - per(base, total[base])) / calls
        if (v <= -0.05) negative++
        printf "  %-24s %7.1f   (", labels[s], v
        sep = ""
        for (p in seen) {
            v = (per(s, byProcess[s, p]) - per(base, byProcess[base, p])) / calls
            label = p == benchPid ? "shop_bench.exe" : (p in name) ? name[p] : "pid " p
            if (label == "shop_bench.exe" && p != benchPid) label = "shop_bench.exe peer"
            if (v <= -0.05) negative++
            if (v >= 0.05 || v <= -0.05) { printf "%s%s %.1f", sep, label, v; sep = ", " }
        }
        printf ")\n"
    }
    if (negative) printf "negative entries: %d\n", negative
    if (negative || missing) exit 1
}' "$trace" || counted=$?

# The direct count: the line numbers of each closed pair of marks (a start mark of a counted round followed at
# once by the end mark of the same round and step), then the request lines between them.
grep -n 'name=L"shop_bench_mark_' "$trace" | awk '
{
    split($1, at, ":"); line = at[1]; thread = at[2]   # "LINE:THREAD:"
    match($0, /shop_bench_mark_[a-z]+_[0-9]+_[A-Za-z]+/)
    split(substr($0, RSTART, RLENGTH), f, "_")
    if (f[4] == "end" && goLine && f[5] == goRound && f[6] == goStep && goRound > 0) print goLine, line, goStep, thread
    goLine = 0
    if (f[4] == "go") { goLine = line; goRound = f[5]; goStep = f[6] }
}' >"$closed"
checked=0
awk -v request="$request" -v totals="$totals" -v closed="$closed" '
BEGIN {
    floors["bare"] = floors["hop"] = floors["channel"] = 1
    while ((getline entry < closed) > 0) { split(entry, e, " "); from[++n] = e[1]; to[n] = e[2]; stepOf[n] = e[3]; markerOf[n] = e[4] }
    i = 1
}
{
    while (i <= n && FNR >= to[i]) i++
    if (i > n) exit
    if (FNR <= from[i] || $0 !~ request) next
    t = $1; sub(":", "", t)
    if (floors[stepOf[i]] || t != markerOf[i]) direct[stepOf[i]]++
}
END {
    bad = 0
    while ((getline entry < totals) > 0) {
        split(entry, e, " ")
        d = direct[e[1]] + 0
        diff = d ? (e[3] - d) * 100 / d : (e[3] ? 100 : 0)
        if (diff > 2 || diff < -2) { printf "check: %s counted %d, direct count %d (%.1f%%)\n", e[1], e[3], d, diff; bad = 1 }
        checked += e[3]; all += d
    }
    printf "check: counter totals %d, direct count of the same trace %d (%+.2f%%)%s\n", checked, all,
           all ? (checked - all) * 100 / all : 0, bad ? ": MISMATCH" : ""
    exit bad
}' "$trace" || checked=$?
[ "$counted" -eq 0 ] && [ "$checked" -eq 0 ]
