#!/usr/bin/env bash
# Load benchmark of the preview server against nginx serving the same folder, both closing
# each connection: requests per second for a 4 KiB and a 4 MiB file, the ratio to nginx
# (targets: at least 0.8 for the small file, 1.0 for the large one, reported), failed
# requests under 32 connections (none, else the run fails) and the 503 answers under 64
# connections. The two servers take turns in ROUNDS short rounds, the first of each round
# alternating, so a change of the machine's load falls on both; the medians are reported,
# with each server's CPU time per request, how busy that kept the server's cores and the CPU
# that the client used: a client near its cores' limit means the rate is the client's. The
# small file is asked for by wrk, which keeps up with either server; the large one by
# preview_load_client, which drops the body in the kernel: wrk, copying 8 KiB at a time, is
# the limit there on two cores (LARGE_CLIENT=wrk measures with it all the same).
# nginx runs as it would in production for static files: sendfile with tcp_nopush, no
# keep-alive (the preview server closes every connection), a listener per worker as the
# preview server has one per loop, and as many workers as the preview server has loops.
# Usage: bench/preview_load.sh [BUILD_DIR]
#   THREADS (4), DURATION (3s), ROUNDS (5), FILES ("small.bin large.bin"); SERVER_CPUS and
#   CLIENT_CPUS pin the servers and the client to CPU lists (taskset), e.g. SERVER_CPUS=0-4
#   CLIENT_CPUS=5-9.
set -euo pipefail
build=${1:-build}
threads=${THREADS:-4}
duration=${DURATION:-3s}
rounds=${ROUNDS:-5}
server_bin=$build/bench/preview_bench_server
reader_bin=$build/bench/preview_load_client
for tool in wrk nginx; do
  command -v $tool >/dev/null || [ -x /usr/sbin/$tool ] || { echo "preview_load: $tool is missing"; exit 1; }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
server_pin=(); [ -n "${SERVER_CPUS:-}" ] && server_pin=(taskset -c "$SERVER_CPUS")
client_pin=(); [ -n "${CLIENT_CPUS:-}" ] && client_pin=(taskset -c "$CLIENT_CPUS")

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
"${server_pin[@]}" "$server_bin" "$work/site" "$threads" < "$work/hold" > "$work/port" &
server_pid=$!
exec 8> "$work/hold"
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
preview_port=$(cat "$work/port")

# nginx on a free port below the ephemeral range, where the clients of other runs cannot
# hold it; another port is tried when the bind fails all the same.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
user_line=""; [ "$(id -u)" = 0 ] && user_line="user root;"
for attempt in $(seq 10); do
  nginx_port=$(shuf -i 20000-32000 -n 1)
  listening "$nginx_port" && continue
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
  tcp_nopush on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$nginx_port reuseport; root $work/site; }
}
CONF
  # Without the fifo: the preview server must see its end when this script ends.
  "${server_pin[@]}" "$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" 2>/dev/null 8>&- &
  nginx_pid=$!
  for _ in $(seq 50); do
    listening "$nginx_port" && break
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  listening "$nginx_port" && break
  nginx_pid=""
done
[ -n "$nginx_pid" ] || { echo "preview_load: nginx did not start"; exit 1; }

# CPU time in clock ticks of a process and its children (nginx's workers).
ticks() {
  local total=0 pid
  for pid in "$1" $(pgrep -P "$1"); do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo $total
}
tick_us=$((1000000 / $(getconf CLK_TCK)))

# Runs wrk or, with $4 = reader, preview_load_client against the server with process id $3
# and prints "rate non2xx errors server-µs-per-request client-cpu-percent"; the shell's
# `times` gives the client's CPU time.
load() {
  local out before after rate requests non2xx errors
  before=$(ticks "$3")
  if [ "${4:-wrk}" = reader ]; then
    local port=${1#http://127.0.0.1:}; port=${port%%/*}
    out=$("${client_pin[@]}" "$reader_bin" "$port" "/${1##*/}" "$2" "${duration%s}" "$threads" 2>&1; times)
    after=$(ticks "$3")
    read -r requests took errors <<<"$(head -n 1 <<<"$out")"
    rate=$(awk -v n="$requests" -v t="$took" 'BEGIN {printf "%.2f", n / t}')
    non2xx=0
  else
    out=$("${client_pin[@]}" wrk -t "$threads" -c "$2" -d "$duration" "$1" 2>&1; times)
    after=$(ticks "$3")
    rate=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
    requests=$(awk '/requests in/ {print $1}' <<<"$out")
    non2xx=$(awk '/Non-2xx/ {print $5}' <<<"$out"); non2xx=${non2xx:-0}
    errors=$(awk '/Socket errors/ {gsub(",", ""); print $4 + $6 + $8 + $10}' <<<"$out"); errors=${errors:-0}
  fi
  local cost client_cpu
  cost=$(awk -v t=$((after - before)) -v u="$tick_us" -v n="${requests:-0}" 'BEGIN {printf "%.0f", (n > 0 ? t * u / n : 0)}')
  # The last line of `times` holds the children's user and system time, as 0m1.234s.
  client_cpu=$(tail -n 1 <<<"$out" | awk -v d="${duration%s}" '{
    split($0, f, " "); s = 0
    for (i = 1; i <= 2; i++) { split(f[i], p, "m"); s += p[1] * 60 + p[2] }
    printf "%.0f", 100 * s / d }')
  echo "${rate:-0} $non2xx $errors $cost $client_cpu"
}
median() { tr ' ' '\n' | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

status=0
echo "load: $(uptime | sed 's/.*load average: //'), $rounds rounds of $duration"
printf '%-10s %14s %14s %7s %10s   %s\n' file "preview req/s" "nginx req/s" ratio failed "ratio per round"
for file in ${FILES:-small.bin large.bin}; do
  client=wrk; [ "$file" = large.bin ] && client=${LARGE_CLIENT:-reader}
  p_rates=""; n_rates=""; ratios=""; p_costs=""; n_costs=""; p_clients=""; n_clients=""; failed=0
  for round in $(seq "$rounds"); do
    if [ $((round % 2)) = 1 ]; then
      read -r p_rate p_non2xx p_errors p_cost p_cpu < <(load "http://127.0.0.1:$preview_port/$file" 32 "$server_pid" "$client")
      read -r n_rate _ _ n_cost n_cpu < <(load "http://127.0.0.1:$nginx_port/$file" 32 "$nginx_pid" "$client")
    else
      read -r n_rate _ _ n_cost n_cpu < <(load "http://127.0.0.1:$nginx_port/$file" 32 "$nginx_pid" "$client")
      read -r p_rate p_non2xx p_errors p_cost p_cpu < <(load "http://127.0.0.1:$preview_port/$file" 32 "$server_pid" "$client")
    fi
    p_rates+="$p_rate "; n_rates+="$n_rate "
    p_costs+="$p_cost "; n_costs+="$n_cost "; p_clients+="$p_cpu "; n_clients+="$n_cpu "
    ratios+="$(awk -v a="$p_rate" -v b="$n_rate" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}') "
    failed=$((failed + p_non2xx + p_errors))
  done
  p_median=$(median <<<"${p_rates% }"); n_median=$(median <<<"${n_rates% }")
  ratio=$(median <<<"${ratios% }"); ratio=$(printf '%.2f' "$ratio")
  printf '%-10s %14.0f %14.0f %7s %10s   %s\n' "$file" "$p_median" "$n_median" "$ratio" "$failed" "$ratios"
  p_cost=$(median <<<"${p_costs% }"); n_cost=$(median <<<"${n_costs% }")
  p_client=$(median <<<"${p_clients% }"); n_client=$(median <<<"${n_clients% }")
  # Loopback moves sending work between the two sides, so the client's part is shown too.
  awk -v pc="$p_cost" -v nc="$n_cost" -v pr="$p_median" -v nr="$n_median" -v pw="$p_client" -v nw="$n_client" -v c="$client" 'BEGIN {
    printf "  CPU per request: preview %.0f us (%.0f%% of a core), nginx %.0f us (%.0f%%); %s %.0f and %.0f us (%.0f%% and %.0f%%)\n",
      pc, pc * pr / 1e4, nc, nc * nr / 1e4, c, pw * 1e4 / pr, nw * 1e4 / nr, pw, nw }'
  target=0.8; [ "$file" = large.bin ] && target=1.0
  awk -v r="$ratio" -v t="$target" 'BEGIN {exit !(r < t)}' && echo "  below the target of $target of nginx"
  [ "$failed" = 0 ] || { echo "  failed requests under 32 connections"; status=1; }
done

read -r o_rate o_non2xx o_errors _ _ < <(load "http://127.0.0.1:$preview_port/small.bin" 64 "$server_pid")
echo "64 connections: $o_rate req/s, $o_non2xx answered 503, $o_errors socket errors"
exit $status
