#!/usr/bin/env bash
# A manual run over real PDFs (not for CI): each file is stamped twice, extended, the authority's
# CRL is reissued, and it is extended again; every step's file must verify with every earlier
# stamp allowed. Prints one line per file and a closing count.
set -uo pipefail

usage() {
  cat <<'USAGE'
usage: bench/realpdf/later-updates.sh BUILD_DIR [PDF_DIR...]
Stamps each PDF found under PDF_DIR (default /usr/share/doc) twice with a local lvtsa, extends
it, restarts the authority (a fresh CRL) and extends it again, then runs `lvpdf verify --ltv`
and `lvpdf verify` on the result. Lines: FILE STEP-RESULTS; "ok" when every step passed,
"skip" when the first stamp was refused (encrypted, damaged), "FAIL" otherwise.
Environment: LV_REALPDF_LIMIT=N stops after N files; LV_REALPDF_KEEP=DIR keeps failing files.
USAGE
}
case "${1:-}" in -h | --help | "") usage; exit 0 ;; esac
BUILD=$(cd "$1" && pwd); shift
DIRS=("$@"); [ ${#DIRS[@]} -eq 0 ] && DIRS=(/usr/share/doc)
LVPDF="$BUILD/bin/lvpdf"; LVTSA="$BUILD/bin/lvtsa"
[ -x "$LVPDF" ] && [ -x "$LVTSA" ] || { echo "later-updates.sh: no lvpdf/lvtsa in $BUILD/bin" >&2; exit 2; }

WORK=$(mktemp -d); trap 'kill $TSA_PID 2>/dev/null; rm -rf "$WORK"' EXIT
export LV_CERTSTORE_DIR="$WORK/certstores" LV_MAKER_POLICY_ARCS=1.2.3.4.
mkdir -p "$LV_CERTSTORE_DIR/ROOT"
TSA_PID=""
start_tsa() {
  [ -n "$TSA_PID" ] && { kill "$TSA_PID" 2>/dev/null; wait "$TSA_PID" 2>/dev/null; }
  : > "$WORK/tsa.out"
  "$LVTSA" "$WORK/tsa" > "$WORK/tsa.out" 2>&1 & TSA_PID=$!
  for _ in $(seq 100); do grep -q '^url:' "$WORK/tsa.out" && break; sleep 0.05; done
  URL=$(sed -n 's/^url: //p' "$WORK/tsa.out")
  cp "$WORK/tsa/root.pem" "$LV_CERTSTORE_DIR/ROOT/root.pem"
}
start_tsa

ok=0 fail=0 skip=0 n=0
while IFS= read -r -d '' pdf; do
  n=$((n + 1)); [ -n "${LV_REALPDF_LIMIT:-}" ] && [ "$n" -gt "$LV_REALPDF_LIMIT" ] && break
  f="$WORK/f"; rm -rf "$f"; mkdir -p "$f"
  case "$pdf" in *.gz) gzip -dc "$pdf" > "$f/in.pdf" ;; *) cp "$pdf" "$f/in.pdf" ;; esac
  if ! "$LVPDF" stamp "$f/in.pdf" "$f/s1.pdf" --url "$URL" > /dev/null 2> "$f/err"; then
    skip=$((skip + 1)); echo "skip $pdf: $(head -1 "$f/err")"; continue
  fi
  res=""
  step() { local name=$1; shift; if "$@" > "$f/$name.out" 2>&1; then res+=" $name:0"; return 0; else res+=" $name:1"; return 1; fi; }
  step stamp2 "$LVPDF" stamp "$f/s1.pdf" "$f/s2.pdf" --url "$URL" &&
    step verify2 "$LVPDF" verify "$f/s2.pdf" &&
    step extend1 "$LVPDF" extend "$f/s2.pdf" "$f/e1.pdf" --url "$URL" &&
    { start_tsa; step extend2 "$LVPDF" extend "$f/e1.pdf" "$f/e2.pdf" --url "$URL"; } &&
    step ltv "$LVPDF" verify "$f/e2.pdf" --ltv &&
    step verify "$LVPDF" verify "$f/e2.pdf"
  if [[ "$res" == *":1"* ]]; then
    fail=$((fail + 1)); last=$(ls -t "$f"/*.out | head -1)
    echo "FAIL $pdf:$res | $(grep -m1 -E 'why:|status|\[' "$last")"
    [ -n "${LV_REALPDF_KEEP:-}" ] && mkdir -p "$LV_REALPDF_KEEP" && cp -r "$f" "$LV_REALPDF_KEEP/$(basename "$pdf").d"
  else
    ok=$((ok + 1)); echo "ok   $pdf"
  fi
done < <(find "${DIRS[@]}" \( -name '*.pdf' -o -name '*.pdf.gz' \) -type f -print0 | sort -z)
echo "files: $((ok + fail + skip)) ok: $ok fail: $fail skip: $skip"
[ "$fail" -eq 0 ]
