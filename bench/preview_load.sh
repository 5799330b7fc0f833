#!/usr/bin/env bash
# Load benchmark of the preview server against nginx serving the same folder, both closing
# each connection: requests per second for a 4 KiB and a 4 MiB file, the ratio to nginx
# (target: at least 0.8, reported), failed requests under 32 connections (none, else the run
# fails) and the 503 answers under 64 connections.
# Usage: bench/preview_load.sh [BUILD_DIR]   (THREADS, DURATION may be set)
set -euo pipefail
build=${1:-build}
threads=${THREADS:-4}
duration=${DURATION:-5s}
server_bin=$build/bench/preview_bench_server
for tool in wrk nginx; do
  command -v $tool >/dev/null || [ -x /usr/sbin/$tool ] || { echo "preview_load: $tool is missing"; exit 1; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
server_pid=""; nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/site" "$work/nginx"
head -c 4096 /dev/urandom > "$work/site/small.bin"
head -c $((4 << 20)) /dev/urandom > "$work/site/large.bin"
chmod -R a+rX "$work"

# The preview server; its standard input stays open through a fifo until the end.
mkfifo "$work/hold"
"$server_bin" "$work/site" "$threads" < "$work/hold" > "$work/port" &
server_pid=$!
exec 8> "$work/hold"
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
preview_port=$(cat "$work/port")

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
nginx_port=$(shuf -i 20000-60000 -n 1)
while listening "$nginx_port"; do nginx_port=$(shuf -i 20000-60000 -n 1); done
user_line=""; [ "$(id -u)" = 0 ] && user_line="user root;"
cat > "$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes $threads;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  sendfile on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$nginx_port; root $work/site; }
}
CONF
"$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
for _ in $(seq 50); do listening "$nginx_port" && break; sleep 0.1; done

# Runs wrk and prints "rate non2xx errors".
load() {
  local out
  out=$(wrk -t "$threads" -c "$2" -d "$duration" "$1" 2>&1)
  local rate non2xx errors
  rate=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  non2xx=$(awk '/Non-2xx/ {print $5}' <<<"$out"); non2xx=${non2xx:-0}
  errors=$(awk '/Socket errors/ {gsub(",", ""); print $4 + $6 + $8 + $10}' <<<"$out"); errors=${errors:-0}
  echo "$rate $non2xx $errors"
}

status=0
printf '%-10s %14s %14s %7s %10s\n' file "preview req/s" "nginx req/s" ratio failed
for file in small.bin large.bin; do
  read -r p_rate p_non2xx p_errors < <(load "http://127.0.0.1:$preview_port/$file" 32)
  read -r n_rate _ _ < <(load "http://127.0.0.1:$nginx_port/$file" 32)
  ratio=$(awk -v a="$p_rate" -v b="$n_rate" 'BEGIN {printf "%.2f", a / b}')
  failed=$((p_non2xx + p_errors))
  printf '%-10s %14s %14s %7s %10s\n' "$file" "$p_rate" "$n_rate" "$ratio" "$failed"
  awk -v r="$ratio" 'BEGIN {exit !(r < 0.8)}' && echo "  below the target of 0.8 of nginx"
  [ "$failed" = 0 ] || { echo "  failed requests under 32 connections"; status=1; }
done

read -r o_rate o_non2xx o_errors < <(load "http://127.0.0.1:$preview_port/small.bin" 64)
echo "64 connections: $o_rate req/s, $o_non2xx answered 503, $o_errors socket errors"
exit $status
