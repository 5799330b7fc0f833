#!/bin/sh
# Builds the signed Linux bundle of a built application folder.
#
#   make-bundle.sh --app DIR --version VERSION --out DIR --key MINISIGN_SECRET_KEY
#                  [--pub MINISIGN_PUBLIC_KEY] [--base-url URL] [--notes TEXT]
#
# The public key (by default the .pub beside the secret key, where minisign -G writes it) must
# be the one built into the application and the secret key's own half: a bundle that its
# own updater could not verify is refused.
#
# Writes OUT/zandrel-desktop-VERSION-linux-x86_64.tar.gz, its minisign signature (the trusted
# comment names the version, which the updater requires) and OUT/latest.json, the release
# description that the feed serves at /releases/desktop/latest.json.
set -eu

app="" version="" out="" key="" pub="" base_url="https://updates.zandrel.app/releases/desktop" notes=""
while [ $# -gt 0 ]; do
  case $1 in
    --app) app=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --pub) pub=$2; shift 2 ;;
    --base-url) base_url=${2%/}; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    *) echo "make-bundle: unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -n "$app" ] && [ -n "$version" ] && [ -n "$out" ] && [ -n "$key" ] ||
  { echo "make-bundle: --app, --version, --out and --key are required" >&2; exit 2; }
[ -x "$app/zandrel" ] || { echo "make-bundle: $app/zandrel is not a built application" >&2; exit 1; }
[ -f "$key" ] || { echo "make-bundle: no minisign secret key at $key (set BUNDLE_KEY)" >&2; exit 1; }
[ -n "$pub" ] || pub=${key%.key}.pub
[ -f "$pub" ] || { echo "make-bundle: no minisign public key at $pub (set BUNDLE_PUB)" >&2; exit 1; }
pub_base64=$(base64 -w0 -- "$pub")
grep -qF -- "$pub_base64" "$app/zandrel" ||
  { echo "make-bundle: $app/zandrel was not built with the update key $pub" >&2; exit 1; }
case $version in *[!0-9A-Za-z.+-]*|"") echo "make-bundle: bad version: $version" >&2; exit 2 ;; esac

here=$(cd -- "$(dirname -- "$0")" && pwd)
mkdir -p -- "$out"
stage=$(mktemp -d)
trap 'rm -rf -- "$stage"' EXIT
cp -a -- "$app/." "$stage/"
echo linux-bundle > "$stage/installer-type"
cp -- "$here/install-update.sh" "$stage/install-update.sh"
chmod 755 "$stage/install-update.sh"

name=zandrel-desktop-$version-linux-x86_64.tar.gz
archive=$out/$name
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -czf "$archive" .
minisign -S -q -s "$key" -m "$archive" -x "$archive.minisig" \
  -t "version:$version	file:$name" </dev/null
if ! minisign -V -q -p "$pub" -m "$archive" -x "$archive.minisig" >/dev/null 2>&1; then
  rm -f -- "$archive" "$archive.minisig"
  echo "make-bundle: the secret key $key is not the other half of $pub" >&2
  exit 1
fi

signature=$(base64 -w0 "$archive.minisig")
pub_date=$(date -u +%Y-%m-%dT%H:%M:%SZ)
jq -n --arg version "$version" --arg notes "$notes" --arg date "$pub_date" \
  --arg url "$base_url/$name" --arg sig "$signature" \
  '{version: $version, notes: (if $notes == "" then null else $notes end), pub_date: $date,
    platforms: {"linux-x86_64": {url: $url, signature: $sig}}}' > "$out/latest.json"
echo "$archive"
