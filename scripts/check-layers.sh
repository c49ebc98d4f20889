#!/usr/bin/env bash
# The client library's headers and types stay inside the SQL layer: every
# source file of the product outside SQL/ is run through its own compile
# command with -M, and the compiler's list of the headers it reads (system
# headers too) may hold no header of the MariaDB client library (its
# pkg-config include folders, /usr/include/mariadb, /usr/include/mysql),
# and no header of SQL/ that names the client's types (MYSQL, MYSQL_STMT,
# MYSQL_RES, MYSQL_FIELD, MYSQL_ROW, MYSQL_TIME, st_mysql...), not even
# forward-declared. The tests and the benchmarks use the client library
# themselves and are not checked.
#   scripts/check-layers.sh [BUILD-DIR]   (a configured and built build dir)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
DB=$BUILD/compile_commands.json
JOBS=${JOBS:-4}
[ -f "$DB" ] || { echo "check-layers: $DB is missing" >&2; exit 1; }

# The client's include folders, resolved, without their trailing slash.
CLIENT_DIRS=()
for flag in $(pkg-config --cflags-only-I libmariadb) -I/usr/include/mariadb -I/usr/include/mysql; do
  dir=$(realpath -m -- "${flag#-I}")
  CLIENT_DIRS+=("${dir%/}")
done
export CHECK_CLIENT_DIRS="${CLIENT_DIRS[*]}"
export CHECK_SQL_DIR="$ROOT/SQL"
export CHECK_CLIENT_TYPES='\<(MYSQL|MYSQL_(STMT|RES|FIELD|ROW|ROWS|TIME|BIND|DATA)|st_mysql[a-z_]*)\>'

# check_one DIR COMMAND: the headers the compile command reads (-M), each
# tested; prints what it finds and fails when a header is the client's.
check_one() {
  local dir=$1 command=$2
  local -a words args
  eval "words=($command)"
  local i=0 n=${#words[@]} skip_next=0 source=
  if [[ $(basename "${words[0]}") == ccache ]]; then i=1; fi
  for ((; i < n; i++)); do
    local w=${words[i]}
    if ((skip_next)); then skip_next=0; continue; fi
    case $w in
      -o | -MF | -MT | -MQ) skip_next=1; continue ;;
      -c | -MD | -MMD) continue ;;
    esac
    args+=("$w")
    source=$w  # the source file comes last
  done
  local rule
  rule=$(cd "$dir" && "${args[@]}" -M -MT x) || { echo "check-layers: $source: -M failed" >&2; return 1; }
  # The make rule: "x: file header header ...", lines continued by "\".
  local -a headers
  read -r -a headers <<<"$(printf '%s\n' "$rule" | sed -e 's/\\$//' -e 's/^x://' | tr '\n' ' ')"
  local bad=0 header real client
  for header in "${headers[@]:1}"; do
    real=$(cd "$dir" && realpath -m -- "$header")
    for client in $CHECK_CLIENT_DIRS; do
      if [[ $real == "$client"/* ]]; then
        echo "check-layers: $source reads the client library's header $real" >&2
        bad=1
        break
      fi
    done
    if [[ $real == "$CHECK_SQL_DIR"/* ]] && grep -qE "$CHECK_CLIENT_TYPES" "$real"; then
      echo "check-layers: $source reads $real, which names the client library's types:" >&2
      grep -nE "$CHECK_CLIENT_TYPES" "$real" | sed 's/^/    /' >&2
      bad=1
    fi
  done
  return $bad
}
export -f check_one

# Every compiled file of the source tree outside SQL/, tests/ and bench/.
jq -j --arg root "$ROOT/" --arg build "$BUILD/" '
  .[] | select(.file | startswith($root)) | select(.file | startswith($build) | not)
      | select((.file | ltrimstr($root)) | test("^(SQL|tests|bench)/") | not)
      | .directory, "\u0000", .command, "\u0000"' "$DB" >"$BUILD/check-layers.list"
count=$(($(tr -cd '\0' <"$BUILD/check-layers.list" | wc -c) / 2))
[ "$count" -gt 0 ] || { echo "check-layers: no file to check" >&2; exit 1; }

failed=0
xargs -0 -a "$BUILD/check-layers.list" -n 2 -P "$JOBS" bash -c 'check_one "$0" "$1"' || failed=1
if [ "$failed" -ne 0 ]; then
  echo "check-layers: a file outside SQL/ reads the client library's headers or types" >&2
  exit 1
fi
echo "check-layers: $count files read no header and no type of the client library"
