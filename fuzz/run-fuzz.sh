#!/usr/bin/env bash
# Runs the libFuzzer target for a while: fuzz/run-fuzz.sh BUILD_DIR SECONDS
#
# The corpus starts from the golden logs and the example log, copied into
# BUILD_DIR/fuzz-corpus (nothing is written into the source tree). Any
# finding (crash, sanitizer report, leak, timeout, out-of-memory) fails the
# run; the input that caused it is left in BUILD_DIR/fuzz-artifacts. At the
# end the executions and coverage figures are printed.
set -euo pipefail

if [ "$#" -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build_dir=$1
seconds=$2
case "$seconds" in
  '' | *[!0-9]*)
    echo "$0: SECONDS must be a whole number, not \"$seconds\"" >&2
    exit 2
    ;;
esac

source_dir=$(cd "$(dirname "$0")/.." && pwd)
fuzzer="$build_dir/rpcsight_fuzz"

if [ ! -x "$fuzzer" ]; then
  if ! command -v clang++ >/dev/null; then
    echo "$0: clang++ is missing; the fuzzer can only be built with clang" >&2
  elif ! ls "$(clang++ -print-resource-dir)"/lib/*/libclang_rt.fuzzer*.a >/dev/null 2>&1; then
    echo "$0: clang's fuzzer runtime (libclang_rt.fuzzer) is missing" >&2
  else
    echo "$0: $fuzzer is not built; run 'make fuzz' or configure with -DRPCSIGHT_FUZZ=ON" >&2
  fi
  exit 1
fi

corpus="$build_dir/fuzz-corpus"
artifacts="$build_dir/fuzz-artifacts"
dictionary="$build_dir/fuzz.dict"
log="$build_dir/fuzz.log"
mkdir -p "$corpus" "$artifacts"
rm -f "$artifacts"/*

# Every seed gets two leading bytes, which the target reads as its options:
# plain, and verbose with an entry limit of 2 read in steps of 7 bytes.
for seed in "$source_dir"/tests/golden/*.log "$source_dir"/examples/sample.log; do
  name=$(basename "$seed" .log)
  { printf '\000\017'; cat "$seed"; } >"$corpus/seed-$name"
  { printf '\005\003'; cat "$seed"; } >"$corpus/seed-$name-v"
done

# The words the scanner and the readers look for.
cat >"$dictionary" <<'EOF'
"#\x0a"
"# startlog\x0a"
"# begin\x0a"
"# end\x0a"
"# endlog\x0a"
"# nfs counters "
"# file counters "
"# total packets "
"# packet counters "
"#    Packets from: "
"#    Packets to:   "
"Date: "
"Interval Packets:"
"NFS Read:"
"NFS Write:"
"NFS3 Read:"
"Other Packets:"
": 1 (1/2/3)\x0a"
"(1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18)"
"//"
"/-"
"/+"
"/ "
"1234567"
"12345678"
"-2147483648"
"4294967296"
"99999999999999999999"
"%s%n"
EOF

# Lines reach 8191 bytes a piece; inputs several pieces long are allowed.
echo "fuzzing for $seconds s (log in $log)"
status=0
"$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=30 -rss_limit_mb=2048 \
  -print_final_stats=1 -dict="$dictionary" -artifact_prefix="$artifacts/" \
  "$corpus" >"$log" 2>&1 || status=$?

findings=$(find "$artifacts" -type f | wc -l)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  tail -n 80 "$log" >&2
  echo "$0: FAILED: the fuzzer exited with status $status; inputs kept in $artifacts:" >&2
  ls -l "$artifacts" >&2
  exit 1
fi

echo "final stats:"
grep '^stat::' "$log" | sed 's/^/  /'
last_status=$(grep -E '^#[0-9]+[[:space:]].*cov: ' "$log" | tail -n 1 || true)
if [ -z "$last_status" ]; then
  echo "$0: no status line in $log" >&2
  exit 1
fi
echo "last status: $last_status"
echo "coverage: $(grep -oE 'cov: [0-9]+ ft: [0-9]+' <<<"$last_status")"
echo "fuzzing clean"
