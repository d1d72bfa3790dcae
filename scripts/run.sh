#!/usr/bin/env bash
# Installs what is missing, builds, starts the reference server on a free loopback port with
# the demo catalogue, and opens the app in its own demo profile pointed at that server.
# Closing the app stops the server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${LEXDRILL_BUILD_DIR:-$root/build}"
demo="$root/.demo"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

mkdir -p "$demo/server"
chmod 700 "$demo"

# The payload key of this checkout's demo: made once, kept beside the demo data (git-ignored).
key_file="$demo/payload.key"
if [ ! -s "$key_file" ]; then
  # tr ends on SIGPIPE once head has its 32 characters; that is expected here.
  (umask 077 && set +o pipefail && LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 32 >"$key_file")
fi
payload_key="$(cat "$key_file")"

server_log="$demo/server.log"
exec 3< <(LEXDRILL_PAYLOAD_KEY="$payload_key" exec "$build/server/lexdrill-server" \
  --data "$demo/server" --catalogue "$root/server/catalogue" --port 0 2>>"$server_log")
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT

if ! read -r -t 60 line <&3 || [[ "$line" != "listening on http://"* ]]; then
  echo "run: the reference server did not start; see $server_log" >&2
  exit 1
fi
base_url="${line#listening on }"
echo "run: reference server at $base_url (log: $server_log)"

export LEXDRILL_PROFILE_DIR="${LEXDRILL_PROFILE_DIR:-$demo/profile}"
mkdir -p "$LEXDRILL_PROFILE_DIR"
LEXDRILL_PAYLOAD_KEY="$payload_key" \
LEXDRILL_API_BASE_URL="$base_url" \
LEXDRILL_DOWNLOAD_BASE_URL="$base_url" \
  "$build/src/lexdrill" "$@"
