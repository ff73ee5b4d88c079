#!/bin/sh
# The figures of one make bench as docs/performance.md keeps them: when, on
# what machine and disk, at which commit, then the table each benchmark
# printed between its markers.
# Usage: bench-figures.sh LOG...
set -eu
scratch=${TMPDIR:-/tmp}
device=$(df --output=source "$scratch" | tail -n 1)
fstype=$(df --output=fstype "$scratch" | tail -n 1)
# Its size, whether the system takes it for a spinning one, and its model
# where the device tells one (a virtual disk often does not).
disk=""
if size=$(lsblk -ndo SIZE "$device" 2>/dev/null); then
    case "$(lsblk -ndo ROTA "$device" | tr -d ' ')" in
    1) kind="rotational" ;;
    *) kind="not rotational" ;;
    esac
    model=$(lsblk -ndo MODEL "$device" | sed 's/ *$//')
    disk="$(echo $size), $kind${model:+, $model}"
fi
changes=""
git diff --quiet HEAD 2>/dev/null || changes=", with changes not committed"
echo "### $(date '+%Y-%m-%d %H:%M %Z')"
echo
echo "- Commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)$changes"
echo "- Processor: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(nproc) cores"
echo "- Memory: $(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "- Disk of the files: $device ($fstype${disk:+; $disk}), under $scratch"
for log in "$@"; do
    echo
    # The Windows program's lines end in CR LF.
    tr -d '\r' < "$log" | sed -n '/^<!-- figures -->$/,/^<!-- end of figures -->$/p' | sed '1d;$d'
done
