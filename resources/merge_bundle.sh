#!/bin/sh
# Joins bundle fragments into one root table; a key already defined is skipped.
# usage: merge_bundle.sh OUT FRAGMENT...
out=$1; shift
{
  echo 'root {'
  awk '/^[ \t]*[A-Za-z0-9_]+[ \t]*\{/ { key = $1; sub(/\{.*/, "", key); if (!(key in seen)) { seen[key] = 1; print "    " $0 } }' "$@"
  echo '}'
} > "$out.new" && mv "$out.new" "$out"
