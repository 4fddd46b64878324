# Throw-away servers for the demo and the benchmarks: on loopback, in the temporary folder $work, gone at exit.

work=$(mktemp -d)
chmod 755 "$work"
export ALLUSERSPROFILE=$work/profile
db_user=demo
db_password=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
server_pids=()

stop_servers() {
    if ((${#server_pids[@]} > 0)); then
        kill "${server_pids[@]}" 2>/dev/null || true
        wait
    fi
    rm -rf "$work"
}
trap stop_servers EXIT

# Database servers refuse to run as root.
as_server=(env -C / LC_ALL=C)
((EUID != 0)) || as_server+=(setpriv --reuid=nobody --regid=nogroup --clear-groups)

make_server_folder() {
    mkdir -m 700 "$1"
    ((EUID != 0)) || chown nobody:nogroup "$1"
}

free_port() {
    local port
    while port=$((20000 + RANDOM % 10000)); (: <"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do :; done
    echo "$port"
}

# await_server LOG COMMAND...: waits until the command succeeds, or fails with the log of the last server started.
await_server() {
    local log=$1 deadline=$((SECONDS + 60))
    shift
    until "$@" >/dev/null 2>&1; do
        if ((SECONDS > deadline)) || ! kill -0 "${server_pids[-1]}" 2>/dev/null; then
            cat "$log" >&2
            return 1
        fi
        sleep 0.1
    done
}

# Sets postgres_port and postgres_bin. The database is "postgres".
start_postgres() {
    local folder=$work/postgres log=$work/postgres.log
    postgres_bin=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
    postgres_port=$(free_port)
    make_server_folder "$folder"
    "${as_server[@]}" tee "$folder/password" <<<"$db_password" >/dev/null
    "${as_server[@]}" "$postgres_bin/initdb" -D "$folder/data" -U "$db_user" --pwfile="$folder/password" \
        -A scram-sha-256 -E UTF8 --no-sync >"$log"
    "${as_server[@]}" "$postgres_bin/postgres" -D "$folder/data" -h 127.0.0.1 -p "$postgres_port" -k "$folder" \
        -c fsync=off >>"$log" 2>&1 &
    server_pids+=($!)
    await_server "$log" "$postgres_bin/pg_isready" -h 127.0.0.1 -p "$postgres_port"
}

# Sets mariadb_port. The database is "demo".
start_mariadb() {
    local folder=$work/mariadb log=$work/mariadb.log
    mariadb_port=$(free_port)
    make_server_folder "$folder"
    "${as_server[@]}" tee "$folder/init.sql" >/dev/null <<SQL
CREATE DATABASE demo CHARACTER SET utf8mb4;
GRANT ALL ON *.* TO '$db_user'@'127.0.0.1' IDENTIFIED BY '$db_password';
SQL
    "${as_server[@]}" mariadb-install-db --no-defaults --datadir="$folder/data" --tmpdir="$folder" --skip-test-db >"$log" 2>&1
    "${as_server[@]}" /usr/sbin/mariadbd --no-defaults --datadir="$folder/data" --tmpdir="$folder" \
        --socket="$folder/socket" --bind-address=127.0.0.1 --port="$mariadb_port" --skip-name-resolve \
        --init-file="$folder/init.sql" --innodb-buffer-pool-size=1G --max-allowed-packet=64M >>"$log" 2>&1 &
    server_pids+=($!)
    await_server "$log" env MYSQL_PWD="$db_password" \
        mariadb --no-defaults -h 127.0.0.1 -P "$mariadb_port" -u "$db_user" -e 'SELECT 1' demo
}
