#!/bin/bash
# redis-server, closed by name inside this PID namespace only: with TERM it saves its data set
# (save points are configured) and exits; after a restart every key is there.
source "$(dirname "$0")/common.sh"
start() {
  redis-server --port 0 --unixsocket "$WORK/redis.sock" --dir "$WORK" --save "3600 1" \
    --appendonly no --daemonize no --logfile "$WORK/redis.log" &
  wait_for 20 redis-cli -s "$WORK/redis.sock" ping > /dev/null
}
start || { echo "check redis-start fail"; exit 1; }
for i in $(seq 1 200); do echo "SET key$i value$i"; done | redis-cli -s "$WORK/redis.sock" > /dev/null
stop_timed redis-term redis-server --signal TERM -k 30
check redis-saved grep -q "DB saved on disk" "$WORK/redis.log"
start || { echo "check redis-restart fail"; exit 1; }
check redis-keys-kept [ "$(redis-cli -s "$WORK/redis.sock" dbsize)" = 200 ]
check redis-value [ "$(redis-cli -s "$WORK/redis.sock" get key123)" = value123 ]
stop_timed redis-term-again redis-server --signal TERM -k 30
