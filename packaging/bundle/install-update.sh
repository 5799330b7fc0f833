#!/bin/sh
# Installs a Zandrel bundle archive into a per-user install folder.
#
#   install-update.sh --package ARCHIVE --target DIR [--wait-pid PID] [--mode passive|quiet]
#                     [--work DIR] [--no-start]
#
# Waits for the running application (PID) to exit, unpacks the archive beside the install
# folder, checks that it is complete, swaps it with the install folder in one step (the old
# version stays in place until the new one is whole), removes the old version and starts the
# new one. The application has verified the archive's signature before handing it over.
# Passive mode needs no input and reports its steps on standard output (the update log).
set -eu

pid="" package="" target="" mode=passive work="" start=yes
while [ $# -gt 0 ]; do
  case $1 in
    --wait-pid) pid=$2; shift 2 ;;
    --package) package=$2; shift 2 ;;
    --target) target=$2; shift 2 ;;
    --mode) mode=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --no-start) start=no; shift ;;
    *) echo "install-update: unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -n "$package" ] && [ -n "$target" ] || { echo "install-update: --package and --target are required" >&2; exit 2; }

say() { [ "$mode" = quiet ] || echo "install-update: $*"; }
fail() { echo "install-update: $*" >&2; exit 1; }

# Swaps two folders atomically (renameat2 with RENAME_EXCHANGE; x86-64 system call 316).
exchange() {
  [ "$(uname -m)" = x86_64 ] &&
    perl -e 'syscall(316, -100, $ARGV[0], -100, $ARGV[1], 2) == 0 or exit 1' "$1" "$2"
}

if [ -n "$pid" ]; then
  say "waiting for the application ($pid) to exit"
  waited=0
  while kill -0 "$pid" 2>/dev/null; do
    waited=$((waited + 1))
    [ $waited -le 1200 ] || fail "the application did not exit within 2 minutes; nothing was changed"
    sleep 0.1
  done
fi

target=${target%/}
parent=$(dirname -- "$target")
name=$(basename -- "$target")
mkdir -p -- "$parent"
staging=$(mktemp -d "$parent/.$name.new.XXXXXX")
trap 'rm -rf -- "$staging"' EXIT

say "unpacking $package"
tar -xzf "$package" -C "$staging" --no-same-owner || fail "the package could not be unpacked; nothing was changed"
[ -x "$staging/zandrel" ] && [ -s "$staging/installer-type" ] && [ -f "$staging/install-update.sh" ] ||
  fail "the package is incomplete; nothing was changed"
chmod 755 "$staging"

if [ -d "$target" ]; then
  say "replacing $target"
  if ! exchange "$staging" "$target"; then
    # No atomic exchange on this file system: two renames, undone if the second fails.
    old=$(mktemp -u "$parent/.$name.old.XXXXXX")
    mv -T -- "$target" "$old" || fail "the install folder could not be moved; nothing was changed"
    if ! mv -T -- "$staging" "$target"; then
      mv -T -- "$old" "$target"
      fail "the new version could not be moved into place; the old one was kept"
    fi
    staging=$old
  fi
else
  say "installing into $target"
  mv -T -- "$staging" "$target" || fail "the new version could not be moved into place"
fi
rm -rf -- "$staging"   # now the old version
trap - EXIT
[ -z "$work" ] || rm -rf -- "$work"

if [ "$start" = yes ]; then
  say "starting the new version"
  cd -- "$target"
  setsid "$target/zandrel" </dev/null >/dev/null 2>&1 &
fi
say "done"
