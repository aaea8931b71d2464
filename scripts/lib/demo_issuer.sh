# shellcheck shell=bash
# The development issuer beside a demonstration build (scripts/run.sh without an issuer):
# started on a free loopback port, stopped when the program ends, on Ctrl+C and on any
# failure of the script.

zav_port_is_free() {
    node -e '
        const server = require("net").createServer();
        server.once("error", () => process.exit(1));
        server.listen(Number(process.argv[1]), "127.0.0.1", () => server.close());
    ' "$1"
}

zav_free_port() {
    node -e '
        const server = require("net").createServer();
        server.listen(0, "127.0.0.1", () => {
            console.log(server.address().port);
            server.close();
        });
    '
}

# The port the front-end of DIR was built for, while it is free: the issuer's URL is
# built into the page, so keeping it spares a rebuild. Otherwise a free one.
zav_demo_issuer_port() {
    local dir=$1 port
    port=$(sed -n 's|^ZAV_ISSUER_URL:STRING=http://127\.0\.0\.1:\([0-9]*\)$|\1|p' "$dir/CMakeCache.txt" 2>/dev/null || true)
    if [ -n "$port" ] && zav_port_is_free "$port"; then
        echo "$port"
    else
        zav_free_port
    fi
}

ZAV_DEMO_ISSUER_PID=

zav_stop_demo_issuer() {
    if [ -n "$ZAV_DEMO_ISSUER_PID" ] && kill -0 "$ZAV_DEMO_ISSUER_PID" 2>/dev/null; then
        kill -TERM "$ZAV_DEMO_ISSUER_PID" 2>/dev/null || true
        wait "$ZAV_DEMO_ISSUER_PID" 2>/dev/null || true
        echo "run: the development issuer has stopped" >&2
    fi
    ZAV_DEMO_ISSUER_PID=
}

# zav_start_demo_issuer PORT LOG TREE: starts it for the page of the program built in
# TREE and waits until it listens (at most 10 s).
zav_start_demo_issuer() {
    local port=$1 log=$2 origin
    origin=$(cat "$3/page-origin.txt")
    trap zav_stop_demo_issuer EXIT
    node tools/dev-issuer/main.js --port "$port" --allow-origin "$origin" >"$log" 2>&1 &
    ZAV_DEMO_ISSUER_PID=$!
    local tries
    for tries in $(seq 100); do
        if grep -q '^Listening on ' "$log"; then
            return 0
        fi
        if ! kill -0 "$ZAV_DEMO_ISSUER_PID" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    echo "run: the development issuer did not start on 127.0.0.1:$port (after ${tries} tries); its output:" >&2
    sed 's/^/    /' "$log" >&2
    exit 1
}

# Runs the program while the issuer runs and ends with the program's status. Ctrl+C
# stops the issuer; the window stays open until it is closed, as the program keeps
# its window on an interrupt.
zav_run_beside_demo_issuer() {
    trap 'zav_stop_demo_issuer; echo "run: interrupted: close the ZAV Admin window to end it" >&2' INT TERM
    "$@" &
    local program=$! status=0
    # wait returns early when a trapped signal arrives, while the program still runs;
    # once it has ended, bash still knows its status.
    while kill -0 "$program" 2>/dev/null; do
        wait "$program" || true
    done
    wait "$program" || status=$?
    zav_stop_demo_issuer
    return "$status"
}
