#!/bin/bash
# PostgreSQL 15, primary and hot standby, closed by name inside this PID namespace only.
# - TERM (the server's "smart" shutdown) while a client is inside a transaction: the client
#   commits, then both servers stop; the standby was started with its postmaster's pid above
#   its children's (the pids wrapped in between), the order in which a signal to every process
#   by pid order reaches the children first.
# - After a restart: the rows are there, and both logs show a clean shutdown, no recovery.
# - INT (what pg_ctl stop sends, "fast"): both stop cleanly again.
# The servers run as a made-up uid, named in a copy of /etc/passwd bound over the real one in
# this namespace's private mounts (initdb needs the name).
source "$(dirname "$0")/common.sh"
PG=/usr/lib/postgresql/15/bin
# What the postmaster logs when a child ended in a way it did not ask for. (The logical
# replication launcher's "exit code 1" is its ordinary way to end.)
CRASH='startup process .* exited\|terminated by signal\|abnormal\|crash'
U=$(( 61000 + RANDOM % 4000 ))
cp /etc/passwd "$WORK/passwd"; echo "swpg$U:x:$U:$U::$WORK:/bin/sh" >> "$WORK/passwd"
cp /etc/group "$WORK/group"; echo "swpg$U:x:$U:" >> "$WORK/group"
mount --bind "$WORK/passwd" /etc/passwd && mount --bind "$WORK/group" /etc/group || exit 1
mkdir -p "$WORK/sock"; chown "$U:$U" "$WORK/sock"
as() { setpriv --reuid="$U" --regid="$U" --clear-groups "$@"; }
sql() {  # sql PORT TEXT
  as "$PG/psql" -X -q -h "$WORK/sock" -p "$1" -U postgres -d postgres -Atc "$2"
}
start() {  # start DIR PORT [wrapped]
  local max=$(cat /proc/sys/kernel/pid_max)
  # With "wrapped" the postmaster takes one of the last pids and its children, forked after the
  # namespace's last pid is set to the end of the range, wrap around below it. (The primary
  # forks at any time, so the last pid is set just before the fork and just before the exec.)
  [ "${3:-}" = wrapped ] && echo $((max - 20)) > /proc/sys/kernel/ns_last_pid
  (
    [ "${3:-}" = wrapped ] && echo $((max - 1)) > /proc/sys/kernel/ns_last_pid
    exec setpriv --reuid="$U" --regid="$U" --clear-groups "$PG/postgres" -D "$WORK/$1" \
      -k "$WORK/sock" -p "$2" -c listen_addresses=''
  ) >> "$WORK/$1.log" 2>&1 &
  wait_for 30 as "$PG/pg_isready" -q -h "$WORK/sock" -p "$2"
}

mkdir "$WORK/primary"; chown "$U:$U" "$WORK/primary"
as "$PG/initdb" -D "$WORK/primary" -A trust -U postgres --no-sync > /dev/null || exit 1
start primary 5432 || { echo "check primary-start fail"; cat "$WORK/primary.log"; exit 1; }
sql 5432 "CREATE TABLE t (n int); INSERT INTO t SELECT generate_series(1, 1000);"
mkdir "$WORK/standby"; chown "$U:$U" "$WORK/standby"; chmod 700 "$WORK/standby"
as "$PG/pg_basebackup" -h "$WORK/sock" -p 5432 -U postgres -D "$WORK/standby" -R -X stream \
  || exit 1
start standby 5433 wrapped || { echo "check standby-start fail"; cat "$WORK/standby.log"; exit 1; }
standby=$(head -1 "$WORK/standby/postmaster.pid")
lower=0
for child in $(cat /proc/$standby/task/$standby/children); do
  [ "$child" -lt "$standby" ] && lower=$((lower + 1))
done
echo "standby postmaster $standby, children: $(cat /proc/$standby/task/$standby/children)"
check standby-children-below-postmaster [ "$lower" -ge 2 ]

# A client inside a transaction when the stop request comes.
sql 5432 "BEGIN; INSERT INTO t VALUES (-1); SELECT pg_sleep(2); INSERT INTO t VALUES (-2); COMMIT;" \
  > /dev/null &
client=$!
sleep 0.5
stop_timed postgresql-term postgres --signal TERM -k 60
wait $client; check transaction-committed [ $? -eq 0 ]
for server in primary standby; do
  check "$server-term-no-crash" not_in "$WORK/$server.log" "$CRASH"
  check "$server-term-shut-down" grep -q "database system is shut down" "$WORK/$server.log"
  mv "$WORK/$server.log" "$WORK/$server.first.log"
done

start primary 5432 && start standby 5433 || { echo "check restart fail"; exit 1; }
check rows-kept [ "$(sql 5432 'SELECT count(*) FROM t')" = 1002 ]
check standby-rows [ "$(sql 5433 'SELECT count(*) FROM t WHERE n > 0')" = 1000 ]
for server in primary standby; do
  check "$server-restart-clean" not_in "$WORK/$server.log" "not properly shut down"
  check "$server-no-recovery" not_in "$WORK/$server.log" "interrupted"
  check "$server-restart-from-shutdown" grep -q "was shut down" "$WORK/$server.log"
done

stop_timed postgresql-int postgres --signal INT -k 60
for server in primary standby; do
  check "$server-int-fast" grep -q "received fast shutdown request" "$WORK/$server.log"
  check "$server-int-no-crash" not_in "$WORK/$server.log" "$CRASH"
done
