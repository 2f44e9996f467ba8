#!/usr/bin/env bash
# Runs a Windows program under Wine and passes on what it printed and its exit status. When
# Wine gives up before the program starts (it printed nothing at all, where our host prints
# GoogleTest's header first), it is started once more, saying so.
set -uo pipefail

for attempt in 1 2; do
    output="$("$@" 2>&1)"
    status=$?

    if [ -n "$output" ] || [ "$attempt" = 2 ]; then
        [ -n "$output" ] && printf '%s\n' "$output"
        exit "$status"
    fi

    echo "Wine exited with status $status before the program printed anything: starting it again"
done
