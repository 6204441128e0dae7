#!/usr/bin/env bash
# Tries the project as a new user would on a fresh machine: makes a minimal Debian 12 root with
# debootstrap (minbase, plus git and ca-certificates, nothing else), clones the repository into
# it with ../shared beside it, and runs there, as root, the README's two commands and then CI
# (CI=true bash .ci/run). Prints each step's time and outcome as it ends, and a summary.
# Not part of CI: it builds everything from nothing, about 40 minutes on an idle machine. Run it
# before resolving a change that adds a package, a script or a CI step. Run as root.
#
#   scripts/fresh_root_check.sh [REVISION]      (default HEAD)
#
# REVISION is what is tried, as committed: changes not committed are not in the clone.
# FRESH_ROOT: where the root is made (default /var/tmp/tonebridge-fresh-root, outside the
# repository: the host's /dev is mounted in it while it runs); MIRROR: the Debian mirror.
# The root is removed after a pass and kept after a failure, to look into; its logs are in
# build/fresh-root-logs/. The steps run under nice, beside whatever else the machine does.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
revision="${1:-HEAD}"
root="${FRESH_ROOT:-/var/tmp/tonebridge-fresh-root}"
mirror="${MIRROR:-http://deb.debian.org/debian}"
logs="$repo/build/fresh-root-logs"
inside=/work/tonebridge # the clone in the root; ../shared is /work/shared
suite=bookworm

# shellcheck source=scripts/progress.sh
source "$repo/scripts/progress.sh"

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh_root_check.sh: run as root (it makes a root with debootstrap and chroots into it)" >&2
  exit 2
fi
if ! command -v debootstrap >/dev/null; then
  echo "fresh_root_check.sh: debootstrap is not installed (apt-get install debootstrap)" >&2
  exit 2
fi
root="$(realpath -m "$root")"
case "$root" in / | /usr* | /etc* | /work | /work/ | "$repo") echo "refusing to use $root" >&2 && exit 2 ;; esac
commit="$(git -C "$repo" rev-parse --verify "$revision^{commit}")"
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  echo "note: the work tree has changes that are not committed; they are not tried"
fi

# Every mount under the root, the deepest first (the package test mounts in a root of its own).
unmount_all() {
  local mnt
  while read -r mnt; do
    umount -l "$mnt" 2>/dev/null || true
  done < <(awk -v r="$root/" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r)
}
trap unmount_all EXIT

# remove_root: removes the root, never while anything is still mounted in it.
remove_root() {
  unmount_all
  if awk -v r="$root/" 'index($2, r) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
    echo "fresh_root_check.sh: something is still mounted in $root; not removing it" >&2
    return 1
  fi
  rm -rf "$root"
}

in_root() {
  nice -n 10 chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM=dumb "$@"
}

names=()
times=()
outcomes=()
all_passed=1
# step LOG NAME COMMAND...: runs one step with its output in LOG.log, notes its time and outcome.
step() {
  local log="$logs/$1.log" name=$2
  shift 2
  echo "== $name"
  local started=$SECONDS outcome=passed
  TONEBRIDGE_HEARTBEAT=60 tonebridge_quietly "$name" "$log" "$@" || outcome="FAILED (see $log)"
  local took=$((SECONDS - started))
  local downloaded=""
  if [ -d "$root/var/cache/apt/archives" ]; then
    downloaded=", $(du -sm "$root/var/cache/apt/archives" | cut -f1) MB of packages in the root"
  fi
  echo "== $name: $outcome in $((took / 60)) min $((took % 60)) s$downloaded"
  names+=("$name")
  times+=("$((took / 60)) min $((took % 60)) s")
  outcomes+=("$outcome")
  [ "$outcome" = passed ] || all_passed=0
  [ "$outcome" = passed ]
}

make_root() {
  debootstrap --variant=minbase --include=git,ca-certificates "$suite" "$root" "$mirror"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # Certificates this machine added for its own network (a proxy's, say) are trusted in the
  # root too, as they would be on a fresh machine of the same network.
  if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    chroot "$root" update-ca-certificates >/dev/null
  fi
  mount -t proc proc "$root/proc"
  mount -t sysfs -o ro sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  mkdir -p "$root$inside/.."
  git clone --quiet --no-hardlinks "$repo" "$root$inside"
  git -C "$root$inside" checkout --quiet --detach "$commit"
  if [ -d "$repo/../shared" ]; then
    cp -rL "$repo/../shared" "$root$inside/../shared"
  fi
}

remove_root
rm -rf "$logs"
mkdir -p "$logs"
total_start=$SECONDS
echo "fresh root check of $(git -C "$repo" log -1 --format='%h %s' "$commit")"
if step 1-root "debootstrap a minimal Debian 12, clone into it" make_root; then
  step 2-run "bash scripts/run.sh" in_root bash -c "cd $inside && bash scripts/run.sh" || true
  step 3-test "bash scripts/test.sh" in_root bash -c "cd $inside && bash scripts/test.sh" || true
  step 4-ci "CI=true bash .ci/run" in_root env CI=true bash -c "cd $inside && bash .ci/run" || true
fi
total=$((SECONDS - total_start))

echo
echo "fresh root check of $(git -C "$repo" log -1 --format='%h' "$commit"), $((total / 60)) min $((total % 60)) s in all:"
for i in "${!names[@]}"; do
  printf '  %-52s %-14s %s\n' "${names[$i]}" "${times[$i]}" "${outcomes[$i]}"
done
unmount_all
if [ "$all_passed" -eq 1 ]; then
  remove_root
  echo "fresh root check: every step passed"
  exit 0
fi
echo "fresh root check: FAILED; the root is kept in $root" >&2
exit 1
