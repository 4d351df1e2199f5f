#!/usr/bin/env bash
# make coverage: every test on the virtual board with coverage on (each
# board's record written by the system-test fixture into runs/), the bundled
# tour too, merged with lcov into coverage.info, an HTML report by genhtml,
# and the summary of each firmware module.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
out=$build/coverage
rm -rf "$out"
mkdir -p "$out/runs" "$out/tour"
lcov=(lcov --rc lcov_branch_coverage=1 --quiet)

echo "coverage: running the system tests with coverage on (log: $out/ctest.log)"
if ! (cd "$build/host" && FGSIM_COVERAGE_DIR=$out/runs ctest --output-on-failure -j "${JOBS:-$(nproc)}" \
      --timeout "${TEST_TIMEOUT:-300}" -L system >"$out/ctest.log" 2>&1); then
  tail -n 40 "$out/ctest.log" >&2
  echo "coverage: tests failed, see $out/ctest.log" >&2
  exit 1
fi
(cd "$out/tour" && "$build/fgsim" "$build/fgen.elf" --headless --script "$root/sim/tours/tour.fgs" \
  --coverage "$out/runs/tour.info" >/dev/null)

args=()
for f in "$out"/runs/*.info; do args+=(-a "$f"); done
"${lcov[@]}" "${args[@]}" -o "$out/coverage.info"
genhtml --branch-coverage --demangle-cpp --quiet --prefix "$root" -o "$out" "$out/coverage.info" >/dev/null
echo "coverage: $(ls "$out"/runs/*.info | wc -l) runs merged into $out/coverage.info; HTML: $out/index.html"

printf '%-28s %18s %18s %18s\n' module lines functions branches
rate() { # "lines......: 57.8% (645 of 1115 lines)" -> "57.8% 645/1115"
  sed -n "s/^ *$1\.*: \([0-9.]*%\) (\([0-9]*\) of \([0-9]*\).*/\1 \2\/\3/p"
}
for module in "$root"/firmware/*/ "$root"/lib/*/; do
  name=${module#"$root"/}
  name=${name%/}
  "${lcov[@]}" --extract "$out/coverage.info" "$module*" -o "$out/module.info" 2>/dev/null || continue
  summary=$(lcov --rc lcov_branch_coverage=1 --summary "$out/module.info" 2>&1 || true)
  printf '%-28s %18s %18s %18s\n' "$name" "$(rate lines <<<"$summary")" "$(rate functions <<<"$summary")" \
    "$(rate branches <<<"$summary")"
done
rm -f "$out/module.info"
lcov --rc lcov_branch_coverage=1 --summary "$out/coverage.info" 2>&1 | grep -E 'lines|functions|branches'
