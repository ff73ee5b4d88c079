#!/bin/sh
# Installs a finished build under a prefix. Usage: install.sh BUILD_DIR PREFIX
# A prefix the user cannot write to, such as the default /usr/local, takes
# root: only then is sudo asked, and only for the copying.
set -eu
build="$1"
prefix="$2"

# The prefix, or the nearest folder above it that exists, decides.
existing="$prefix"
while [ ! -e "$existing" ]; do
    existing=$(dirname "$existing")
done
if [ -w "$existing" ]; then
    exec cmake --install "$build" --prefix "$prefix"
fi
if command -v sudo >/dev/null 2>&1; then
    echo "Installing into $prefix needs root; asking sudo for: cmake --install $build --prefix $prefix"
    exec sudo cmake --install "$build" --prefix "$prefix"
fi
cat >&2 <<MSG
Installing into $prefix needs root, and sudo is not here. Either run, as root:

    cmake --install $build --prefix $prefix

or install into a folder of your own: make install PREFIX=\$HOME/.local
MSG
exit 1
