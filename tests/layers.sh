#!/usr/bin/env bash
# The program's folders depend downward only: app over box, box (the box at a terminal) over
# learn and link, learn and link over block (the block instruments, the regulations and the
# train register, which the shift and the linked boxes share), block over bells, all over util;
# folders of one floor do not use each other. The build puts every
# folder into the same libraries, so this reads each quoted include of the program's folders and
# fails on one that points up, sideways or out of them. It also fails on a platform test in a
# file that every platform builds (one without _posix, _win32 or _sdl in its name).
# Usage: layers.sh <source folder>
set -euo pipefail
cd "$1"

declare -A floor=([util]=0 [bells]=1 [console]=1 [block]=2 [learn]=3 [link]=3 [box]=4 [app]=5)
# What each folder may include besides its own files.
declare -A may_use=(
  [util]=""
  [bells]="util"
  [console]="util"
  [block]="bells util"
  [learn]="block bells console util"
  [link]="block bells console util"
  [box]="learn link block bells console util"
  [app]="box learn link block bells console util"
)

# Known exceptions, each a file and a folder it uses against the order above; the only place
# they are allowed, and all to move: the computer's boxes (a kind of link's Line) or that
# interface, so that one sits below the other. An entry no longer needed fails here, so the list
# only shrinks.
exceptions=(
  "learn/computer_box.h link"
)

# The platforms' own macros: a file that tests one carries the platform in its name.
platform_macros='_WIN32|_WIN64|WIN32|__APPLE__|__MACH__|__linux__|__linux|__unix__|__unix'
platform_macros+='|__MINGW32__|__MINGW64__|__CYGWIN__'

failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}

# Sets `target` to the folder of the program that `included` (as written in `file`) names,
# resolved as the compiler does: beside the file first, then from the source folder (the include
# path). Empty when it names no file of the tree (a generated header), "-" when it is outside the
# program's folders. No subshells: this runs for every include.
resolve() {
  local file=$1 included=$2 path part
  if [ -e "${file%/*}/$included" ]; then
    path=${file%/*}/$included
  elif [ -e "$included" ]; then
    path=$included
  else
    target=""
    return
  fi
  local -a parts=() kept=()
  IFS=/ read -ra parts <<<"$path"
  for part in "${parts[@]}"; do
    case $part in
      . | "") ;;
      ..) [ ${#kept[@]} -gt 0 ] && unset 'kept[-1]' ;;
      *) kept+=("$part") ;;
    esac
  done
  target=-
  [ ${#kept[@]} -gt 1 ] && [ -n "${floor[${kept[0]}]+set}" ] && target=${kept[0]}
  return 0
}

excepted() {
  local entry
  for entry in "${exceptions[@]}"; do
    [ "$entry" = "$1 $2" ] && return 0
  done
  return 1
}

folders=(app box bells block console learn link util)
declare -A exception_used=()
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
  included=${BASH_REMATCH[1]}
  own=${file%%/*}
  resolve "$file" "$included"
  [ -z "$target" ] || [ "$target" = "$own" ] && continue
  allowed=" ${may_use[$own]} "
  [[ $allowed == *" $target "* ]] && continue
  if excepted "$file" "$target"; then
    exception_used["$file $target"]=1
    continue
  fi
  uses="$own/ may use only ${may_use[$own]:-its own files}"
  if [ "$target" = "-" ]; then
    fail "$file:$line: includes \"$included\", outside the program's folders: $uses"
  elif [ "${floor[$target]}" -gt "${floor[$own]}" ]; then
    fail "$file:$line: includes \"$included\", which points up to $target/: $uses"
  else
    fail "$file:$line: includes \"$included\", which points sideways to $target/: $uses"
  fi
done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include' \
  "${folders[@]}")

# An #if or #elif that names one of the platforms' macros as a whole word.
platform_test="^[[:space:]]*#[[:space:]]*(el)?if.*(^|[^A-Za-z0-9_])"
platform_test+="($platform_macros)([^A-Za-z0-9_]|\$)"
while IFS= read -r hit; do
  file=${hit%%:*}
  case ${file##*/} in
    *_posix* | *_win32* | *_sdl*) continue ;;
  esac
  fail "$hit: a platform test in a file every platform builds:" \
    "give that code a file of its own (_posix, _win32, _sdl)"
done < <(grep -rnE --include='*.h' --include='*.cpp' "$platform_test" "${folders[@]}")

for entry in "${exceptions[@]}"; do
  [ -n "${exception_used[$entry]+set}" ] ||
    fail "tests/layers.sh: the exception \"$entry\" is no longer needed: take it out of the list"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) or platform test(s) against the folders' order" >&2
  exit 1
fi
