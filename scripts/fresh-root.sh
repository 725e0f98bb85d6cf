#!/usr/bin/env bash
# Runs the README's commands as a new user's machine would: in a minimal Debian 12 root
# (debootstrap minbase with git and ca-certificates, nothing else), on a clean clone of this
# checkout's commit, so that only what the project's own scripts install is there. A missing
# package or install step fails here, where an already set-up machine would pass.
#
#   bash scripts/fresh-root.sh test          # bash scripts/test.sh (what .ci/run does)
#   bash scripts/fresh-root.sh demo          # bash scripts/run-demo.sh
#   bash scripts/fresh-root.sh both          # the demo, then the tests
#   bash scripts/fresh-root.sh -- CMD...     # any command, in the clone inside the root
#
# Needs root, debootstrap (installed when missing) and about 4 GB under
# ${FRESH_ROOT_DIR:-/var/tmp/quenby-fresh}. The minimal root is made once and kept there as a
# tarball; downloaded .deb files are kept there too, so later runs fetch nothing again (they
# still install every package). The root lives in a mount namespace of its own: /proc,
# /sys, /dev and a private /dev/shm are bound in only for the run and vanish with it.
# CI, when set, is passed in.
set -euo pipefail
project=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
dir=${FRESH_ROOT_DIR:-/var/tmp/quenby-fresh}
cache=$dir/debian12-minbase.tgz
debs=$dir/apt-archives
mode=${1:-test}

[ "$(id -u)" -eq 0 ] || { echo "fresh-root: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
mkdir -p "$dir" "$debs"

started=$SECONDS
stage_start=$SECONDS
stage_done() { echo "== fresh root: $1 took $((SECONDS - stage_start)) s"; stage_start=$SECONDS; }

if [ ! -s "$cache" ]; then
  if ! command -v debootstrap >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
  fi
  echo "== fresh root: making a minimal Debian 12 root (once; kept as $cache)"
  rm -rf --one-file-system "$dir/make"
  mkdir -p "$dir/make"
  if ! debootstrap --variant=minbase --include=git,ca-certificates bookworm "$dir/make" \
       >"$dir/debootstrap.log" 2>&1; then
    tail -n 20 "$dir/debootstrap.log" >&2
    echo "fresh-root: debootstrap failed; the whole log is $dir/debootstrap.log" >&2
    exit 1
  fi
  tar -C "$dir/make" -czf "$cache.part" . && mv "$cache.part" "$cache"
  rm -rf --one-file-system "$dir/make"
  stage_done "debootstrap"
fi

# Roots of runs that were killed are removed; each run has its own.
for old in "$dir"/root-*; do
  [ -d "$old" ] || continue
  pid=${old##*-}
  kill -0 "$pid" 2>/dev/null || rm -rf --one-file-system "$old"
done
root=$dir/root-$$
trap 'rm -rf --one-file-system "$root"' EXIT
mkdir -p "$root"
tar -C "$root" -xzf "$cache"
cp /etc/resolv.conf "$root/etc/resolv.conf"
git clone -q "$project" "$root/root/project"
git -C "$root/root/project" checkout -q "$(git -C "$project" rev-parse HEAD)"
if [ -d "$project/../shared" ]; then cp -r "$project/../shared" "$root/root/shared"; fi
stage_done "root and clone"

case "$mode" in
  test) command="bash scripts/test.sh" ;;
  demo) command="bash scripts/run-demo.sh" ;;
  both) command="bash scripts/run-demo.sh && bash scripts/test.sh" ;;
  --)   shift; command="$*" ;;
  *)    echo "usage: scripts/fresh-root.sh test|demo|both|-- CMD..." >&2; exit 2 ;;
esac

status=0
inner='
set -euo pipefail
root=$1 debs=$2 command=$3
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mount --bind "$debs" "$root/var/cache/apt/archives"
exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 CI="${CI:-}" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c "cd /root/project && $command"
'
unshare --mount --propagation private bash -c "$inner" fresh-root "$root" "$debs" "$command" \
  </dev/null || status=$?
stage_done "$mode"
echo "== fresh root: exit status $status after $((SECONDS - started)) s in all"
exit "$status"
