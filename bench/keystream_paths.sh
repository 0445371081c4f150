#!/usr/bin/env bash
# The keystream on each of its paths (the portable lanes of aarch64 and s390x
# builds, AVX2, AVX-512) on one thread and on the machine's few, in the same
# run: the transform alone, the window's pass over a file in memory, and
# zav-cli's encryption and decryption of 1 GiB on disk (outputs flushed, the
# cases in a new random order each round). Prints GB/s and, for zav-cli, each
# path's median against the machine's own choice.
#
#   bench/keystream_paths.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR is the release preset's (default build/release); the 1 GiB files
# go to ZAV_BENCH_FOLDER (default: the temporary folder), which should be on
# a disk.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
rounds=${2:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/zav-keystream-bench.XXXXXX")
trap 'rm -rf "$work" "${ZAV_BENCH_FOLDER:-${TMPDIR:-/tmp}}/zav-cli-bench-1gib"' EXIT

"$build/bench/core_bench" --benchmark_filter='BM_Keystream|BM_EncryptBuffer' \
  --benchmark_min_time=0.3 --benchmark_format=json >"$work/core.json"
"$build/bench/cli_bench" --benchmark_filter=BM_Cli1GiB --benchmark_repetitions="$rounds" \
  --benchmark_enable_random_interleaving=true --benchmark_format=json >"$work/cli.json"

python3 - "$work/core.json" "$work/cli.json" <<'EOF'
import json, re, statistics, sys

PATHS = {0: "machine's", 1: "lanes", 2: "AVX2", 3: "AVX-512"}

def runs(file):
    with open(file) as f:
        report = json.load(f)
    for run in report["benchmarks"]:
        if run.get("run_type", "iteration") != "iteration" or run.get("error_occurred"):
            continue
        args = dict((k, int(v)) for k, v in re.findall(r"(\w+):(\d+)", run["run_name"]))
        yield run["run_name"].split("/")[0], args, run
    print(f"CPU: {report['context'].get('num_cpus')} cores; load average "
          f"{', '.join('%.2f' % x for x in report['context'].get('load_avg', []))} ({file.split('/')[-1]})")

def label(args):
    threads = "as the machine" if args["path"] == 0 else f"{args['threads']} thread(s)"
    return f"{PATHS[args['path']]:<9} {threads}"

print("keystream, GB/s (1e9 bytes)")
for name, args, run in runs(sys.argv[1]):
    size = args["bytes"]
    what = {"BM_Keystream": "transform", "BM_EncryptBuffer": "window's pass"}[name]
    print(f"  {what:<13} {size >> 20:>4} MiB  {label(args):<26} {run['bytes_per_second'] / 1e9:7.2f}")

times = {}
for name, args, run in runs(sys.argv[2]):
    times.setdefault((args["decrypt"], args["path"], args["threads"]), []).append(run["real_time"] / 1000)
print(f"zav-cli, 1 GiB on disk, median of {len(next(iter(times.values())))} rounds, seconds")
for decrypt, verb in ((0, "encrypt"), (1, "decrypt")):
    own, machine = next((k[2], statistics.median(t)) for k, t in times.items() if k[:2] == (decrypt, 0))
    for (d, path, threads), t in sorted(times.items()):
        if d != decrypt:
            continue
        median = statistics.median(t)
        goal = "   (goal <= 1.2)" if path != 0 and threads == own else ""
        print(f"  {verb} {label({'path': path, 'threads': threads}):<26} {median:6.3f} s  "
              f"fastest {min(t):6.3f} s  / machine's = {median / machine:4.2f}{goal}")
EOF
