#!/bin/bash
# nginx (master and two workers), closed by name inside this PID namespace only: with QUIT, the
# master's graceful stop, a slow download in progress is served to its end, no worker is
# replaced, and the pid file is gone afterwards. It listens on a loopback port.
source "$(dirname "$0")/common.sh"
mkdir -p "$WORK/www" "$WORK/logs"
head -c $((2 * 1024 * 1024)) /dev/urandom > "$WORK/www/big"
chmod -R a+rX "$WORK/www"
for attempt in 1 2 3 4 5; do
  port=$(( 20000 + RANDOM % 20000 ))
  cat > "$WORK/nginx.conf" <<CONF
daemon off;
master_process on;
worker_processes 2;
pid $WORK/nginx.pid;
error_log $WORK/logs/error.log info;
events { worker_connections 64; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$port;
    root $WORK/www;
    location / { limit_rate 1m; }
  }
}
CONF
  nginx -p "$WORK" -c "$WORK/nginx.conf" 2>> "$WORK/logs/start.log" &
  wait_for 10 curl -sf -o /dev/null -r 0-0 "http://127.0.0.1:$port/big" && break
done
curl -sf -o "$WORK/got" "http://127.0.0.1:$port/big" &
download=$!
sleep 0.3
stop_timed nginx-quit nginx --signal QUIT -k 30
wait $download; check nginx-download-complete [ $? -eq 0 ]
check nginx-download-whole cmp -s "$WORK/got" "$WORK/www/big"
check nginx-pid-file-gone [ ! -e "$WORK/nginx.pid" ]
check nginx-gracefully grep -q "gracefully shutting down" "$WORK/logs/error.log"
check nginx-no-new-worker [ "$(grep -c 'start worker process [0-9]' "$WORK/logs/error.log")" = 2 ]
check nginx-master-alone-signalled [ "$(grep -c 'SIGQUIT) received' "$WORK/logs/error.log")" = 1 ]
