#!/usr/bin/env bash
# Loopback transfer of one large file (default 1 GiB) against pure-ftpd: Kestrel's FTP client
# beside curl on the same server, store and retrieve, passive mode. Prints both rates.
# bench/ftp_loopback.sh [SIZE_MIB [BUILD_DIR]]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
build=${2:-build-bench}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTREL_BUILD_BENCH=ON \
    -DKESTREL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target bench_ftp_transfer >/dev/null

tmp=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
chmod 755 "$tmp"
mkdir -m 777 "$tmp/root"
mkdir -m 700 "$tmp/private"

# One virtual user; as root the server runs it as nobody (it refuses uid 0).
user=bench
password=kestrel-pw
# crypt(3) SHA-512 of "kestrel-pw", cheap to check at log-in
hash='$6$kestrelsalt$PQP522XN80GrrnYLVqkSoP32k6hGoQ9JCkfbuoJA/Nku9BgnJQ7ydBFJG9I4w6.HReX7ODXqhTR.5eJDwhiyF.'
if [ "$(id -u)" -eq 0 ]; then uid=65534; gid=65534; else uid=$(id -u); gid=$(id -g); fi
echo "$user:$hash:$uid:$gid::$tmp/root/./::::::::::::" >"$tmp/private/passwd"
pure-pw mkdb "$tmp/private/users.pdb" -f "$tmp/private/passwd"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/sbin/pure-ftpd -S "127.0.0.1,$port" -l "puredb:$tmp/private/users.pdb" -E -A -H \
  -p 30000:50000 >"$tmp/server.log" 2>&1 &
pid=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done

echo "Creating a ${size_mib} MiB file..."
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$tmp/source.bin"
url="ftp://$user:$password@127.0.0.1:$port"

rate() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (b + 0 > a + 0) ? b : a }'; }

# The machine may be busy and the page cache flushes in bursts: three rounds, each tool's
# best rate counts.
k_up=0; k_down=0; c_up=0; c_down=0
for round in 1 2 3; do
  sync
  up=$(curl -s --ftp-pasv -T "$tmp/source.bin" -w '%{speed_upload}' "$url/curl.bin")
  sync
  down=$(curl -s --ftp-pasv -o "$tmp/curl-back.bin" -w '%{speed_download}' "$url/curl.bin")
  cmp -s "$tmp/source.bin" "$tmp/curl-back.bin" || { echo "curl round trip differs"; exit 1; }
  rm -f "$tmp/curl-back.bin" "$tmp/root/curl.bin"
  c_up=$(best "$c_up" "$(rate "$up")")
  c_down=$(best "$c_down" "$(rate "$down")")

  sync
  out=$(KESTREL_BENCH_FTP="127.0.0.1 $port $user $password $tmp/source.bin" \
    "$build/bench/bench_ftp_transfer" 2>&1)
  cmp -s "$tmp/source.bin" "$tmp/source.bin.kestrel-back" ||
    { echo "kestrel round trip differs"; echo "$out"; exit 1; }
  rm -f "$tmp/source.bin.kestrel-back" "$tmp/root/kestrel.bin"
  k_up=$(best "$k_up" "$(echo "$out" | awk '/^kestrel store/ { print $3 }')")
  k_down=$(best "$k_down" "$(echo "$out" | awk '/^kestrel retrieve/ { print $3 }')")
  echo "round $round: kestrel $k_up / $k_down, curl $c_up / $c_down MiB/s (store / retrieve, best so far)"
done

printf '%-10s %12s %12s %8s\n' "" "kestrel" "curl" "ratio"
printf '%-10s %8s MiB/s %6s MiB/s %7s%%\n' store "$k_up" "$c_up" \
  "$(awk -v a="$k_up" -v b="$c_up" 'BEGIN { printf "%.0f", 100 * a / b }')"
printf '%-10s %8s MiB/s %6s MiB/s %7s%%\n' retrieve "$k_down" "$c_down" \
  "$(awk -v a="$k_down" -v b="$c_down" 'BEGIN { printf "%.0f", 100 * a / b }')"
