#!/bin/sh
# Formats a manual page with every groff warning on; groff still succeeds after a warning, so
# any output fails. Exit status 77 (skipped) without groff.
command -v groff >/dev/null || exit 77
out=$(groff -ww -z -man "$1" 2>&1) || exit 1
[ -z "$out" ] || { echo "$out"; exit 1; }
