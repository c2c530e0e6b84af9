#!/usr/bin/env bash
# Runs the libFuzzer targets for a while: fuzz/run-fuzz.sh BUILD_DIR SECONDS
#
# The report's target (rpcsight_fuzz), the export's (rpcsight_fuzz_export)
# and, where the build has ISA-L's reading of gzip, the one that holds it to
# zlib's (rpcsight_fuzz_gzip) run one after the other and share the time
# equally, the export's taking the seconds left over. Each corpus is made
# anew in BUILD_DIR/fuzz-corpus, BUILD_DIR/fuzz-corpus-export and
# BUILD_DIR/fuzz-corpus-gzip (nothing is written into the source tree): the
# golden logs and the example log, compressed for the gzip target, and the
# inputs kept in fuzz/crashes-found/TARGET/, which must pass as they are.
# Any finding (crash, sanitizer report, leak, timeout, out-of-memory) fails
# the run; the input that caused it is left in BUILD_DIR/fuzz-artifacts/
# TARGET/. At the end each target's executions and coverage figures are
# printed.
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

# The gzip target is built only beside ISA-L's reading.
targets=2
if [ -x "$build_dir/rpcsight_fuzz_gzip" ]; then
  targets=3
else
  echo "$0: rpcsight_fuzz_gzip is not built (the build found no ISA-L); two targets run"
fi
if [ "$seconds" -lt "$targets" ]; then
  echo "$0: SECONDS must be at least $targets, one for each target" >&2
  exit 2
fi

for fuzzer in "$build_dir/rpcsight_fuzz" "$build_dir/rpcsight_fuzz_export"; do
  [ -x "$fuzzer" ] && continue
  if ! command -v clang++ >/dev/null; then
    echo "$0: clang++ is missing; the fuzzers can only be built with clang" >&2
  elif ! ls "$(clang++ -print-resource-dir)"/lib/*/libclang_rt.fuzzer*.a >/dev/null 2>&1; then
    echo "$0: clang's fuzzer runtime (libclang_rt.fuzzer) is missing" >&2
  elif [ "$fuzzer" = "$build_dir/rpcsight_fuzz_export" ]; then
    echo "$0: $fuzzer is not built; the export's libraries may be missing" \
      "(tools/install-deps build installs them), then run 'make fuzz'" >&2
  else
    echo "$0: $fuzzer is not built; run 'make fuzz' or configure with -DRPCSIGHT_FUZZ=ON" >&2
  fi
  exit 1
done

seeds=("$source_dir"/tests/golden/*.log "$source_dir"/examples/sample.log)

# The words the scanner and the readers look for.
dictionary="$build_dir/fuzz.dict"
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
# The export's dates, and the bytes its text treats apart.
export_dictionary="$build_dir/fuzz-export.dict"
cat "$dictionary" - >"$export_dictionary" <<'EOF'
"Date: Fri Dec 18 12:00:00 2026\x0a"
"Date: Fri Dec 18 12:59:60 2026\x0a"
"Date: Fri Dec 31 23:59:60 9999\x0a"
"Date: Sat Jan  1 00:00:00 0000\x0a"
"Date: Mon Feb 29 12:00:00 1900\x0a"
"Date: Mon Jan  1 00:00:00 1900\x0a"
"\x5c"
"\x5cxE9"
"\xe9"
"\xc3\xa9"
"\xe2\x80\xa8"
"</script>"
"&amp;"
EOF

# A corpus of the seeds, each behind the leading bytes that the target reads
# as its options (one file per "NAME BYTES" argument, the bytes in printf's
# octal), and the inputs kept from earlier findings. Every run starts from
# these alone: the fuzzer runs its whole corpus before it looks at the
# clock, and a corpus grown by earlier runs would take more than the time.
make_corpus() {
  local corpus=$1 found=$2
  shift 2
  rm -rf "$corpus"
  mkdir -p "$corpus"
  local seed name pair
  for seed in "${seeds[@]}"; do
    name=$(basename "$seed" .log)
    for pair in "$@"; do
      # shellcheck disable=SC2059
      { printf "${pair#* }"; cat "$seed"; } >"$corpus/seed-$name-${pair%% *}"
    done
  done
  if [ -d "$found" ]; then
    find "$found" -type f ! -name README -exec cp {} "$corpus/" \;
  fi
}

# The report's: plain, and verbose with an entry limit of 2 read in steps of
# 7 bytes.
make_corpus "$build_dir/fuzz-corpus" "$source_dir/fuzz/crashes-found/report" \
  'plain \000\017' 'verbose \005\003'
# The export's: each format once, with buckets, windows, a host, --top and
# --files, and logs compressed, split in two or piped.
make_corpus "$build_dir/fuzz-corpus-export" "$source_dir/fuzz/crashes-found/export" \
  'json \000\000\000\000\000\000' \
  'csv-entry-gzip \012\000\000\001\000\000' \
  'prom-files-host-xz2 \103\020\000\012\000\000' \
  'html-1h-zstd-gzip-two \034\000\000\023\001\200' \
  'jsonl-10m-window-top-pipe \221\103\265\000\002\000' \
  'json-1d-zstd2-two-pipe \040\000\000\073\003\100' \
  'html-repeated-xz \004\000\000\002\004\000'

# The gzip target's: each seed gzipped as it is (the name in its header),
# gzipped twice at other levels, compressed by the target with the header's
# every field and repeated past 32 KiB, and as deflate data behind a header
# (fuzz_gzip.cpp tells the twelve bytes in front); all the seeds as one log
# too, which makes members past 32 KiB of their own.
make_gzip_corpus() {
  local corpus=$1 found=$2
  rm -rf "$corpus"
  mkdir -p "$corpus"
  local all="$corpus/.all.log"
  cat "${seeds[@]}" >"$all"
  local seed name
  for seed in "${seeds[@]}" "$all"; do
    name=$(basename "$seed" .log)
    { printf '\000\001\002\003\004\000\000\000\000\000\000\000'; gzip -6 -c "$seed"; } \
      >"$corpus/raw-$name"
    { printf '\000\011\002\003\004\000\000\000\000\000\000\000'; gzip -9n -c "$seed"
      gzip -1n -c "$seed"; } >"$corpus/raw-two-$name"
    { printf '\001\005\006\007\010\037\206\377\000\000\000\000'; cat "$seed"; } \
      >"$corpus/built-$name"
    { printf '\001\011\006\007\010\002\310\026\106\000\200\125'; cat "$seed"; } \
      >"$corpus/built-damaged-$name"
    { printf '\002\015\006\007\010\000\000\000\000\000\000\000'
      gzip -n -c "$seed" | tail -c +11 | head -c -8; } >"$corpus/wrapped-$name"
  done
  rm -f "$all"
  if [ -d "$found" ]; then
    find "$found" -type f ! -name README -exec cp {} "$corpus/" \;
  fi
}
if [ "$targets" -eq 3 ]; then
  make_gzip_corpus "$build_dir/fuzz-corpus-gzip" "$source_dir/fuzz/crashes-found/gzip"
fi
# The bytes of gzip's header and of deflate's blocks.
gzip_dictionary="$build_dir/fuzz-gzip.dict"
cat >"$gzip_dictionary" <<'EOF'
"\x1f\x8b\x08"
"\x1f\x8b\x08\x1f"
"\x1f\x8b\x08\xe0"
"\x00\x00\xff\xff"
"\x01\x00\x00\xff\xff"
"\x03\x00"
EOF

# Runs one target for its share of the time; 0 when it found nothing.
run_target() {
  local name=$1 fuzzer=$2 corpus=$3 dict=$4 time=$5
  local artifacts="$build_dir/fuzz-artifacts/$name" log="$build_dir/fuzz-$name.log"
  mkdir -p "$artifacts"
  rm -f "$artifacts"/*
  echo "fuzzing $name for $time s (log in $log)"
  local status=0
  # Lines reach 8191 bytes a piece; inputs several pieces long are allowed.
  "$fuzzer" -max_total_time="$time" -max_len=65536 -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -dict="$dict" -artifact_prefix="$artifacts/" \
    "$corpus" >"$log" 2>&1 || status=$?

  local findings
  findings=$(find "$artifacts" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    tail -n 80 "$log" >&2
    echo "$0: FAILED: $name exited with status $status; inputs kept in $artifacts:" >&2
    ls -l "$artifacts" >&2
    return 1
  fi
  echo "$name final stats:"
  grep '^stat::' "$log" | sed 's/^/  /'
  local last_status
  last_status=$(grep -E '^#[0-9]+[[:space:]].*cov: ' "$log" | tail -n 1 || true)
  if [ -z "$last_status" ]; then
    echo "$0: no status line in $log" >&2
    return 1
  fi
  echo "$name last status: $last_status"
  echo "$name coverage: $(grep -oE 'cov: [0-9]+ ft: [0-9]+' <<<"$last_status")"
}

share=$((seconds / targets))
export_seconds=$((seconds - share * (targets - 1)))
failed=0
run_target report "$build_dir/rpcsight_fuzz" "$build_dir/fuzz-corpus" "$dictionary" \
  "$share" || failed=1
run_target export "$build_dir/rpcsight_fuzz_export" "$build_dir/fuzz-corpus-export" \
  "$export_dictionary" "$export_seconds" || failed=1
if [ "$targets" -eq 3 ]; then
  run_target gzip "$build_dir/rpcsight_fuzz_gzip" "$build_dir/fuzz-corpus-gzip" \
    "$gzip_dictionary" "$share" || failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "$0: FAILED" >&2
  exit 1
fi
echo "fuzzing clean"
