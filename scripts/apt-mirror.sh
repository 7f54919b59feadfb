#!/usr/bin/env bash
# Prints the Debian mirror this machine's apt takes bookworm from (its sources in deb822 form or
# one-line form); fails with a message where apt's sources name none. Nothing else names a mirror.
set -euo pipefail
suite=${1:-bookworm}
shopt -s nullglob
mirror=$(awk -v suite="$suite" '
  function flush() { if (!found && uris != "" && has_suite) { split(uris, u, " "); print u[1]; found = 1 } uris = ""; has_suite = 0 }
  /^[ \t]*$/ { flush(); next }
  /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
  /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) has_suite = 1 }
  END { flush() }' /etc/apt/sources.list.d/*.sources)
if [ -z "$mirror" ]; then
  mirror=$(awk -v suite="$suite" '$1 == "deb" {
      i = 2; if ($i ~ /^\[/) while ($i !~ /\]$/) i++; if ($i ~ /^\[/ || $i ~ /\]$/) i++
      if ($(i + 1) == suite) { print $i; exit } }' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null)
fi
if [ -z "$mirror" ]; then
  echo "no Debian mirror for $suite in apt's sources (/etc/apt/sources.list, /etc/apt/sources.list.d): add one" >&2
  exit 1
fi
echo "$mirror"
