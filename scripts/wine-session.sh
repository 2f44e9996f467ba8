# Sourced by the scripts that run Windows programs under Wine: start_wine_session starts a
# virtual display of our own and a fresh Wine prefix (no Mono or Gecko installer prompts) with a
# server that stays up until the script ends, and sets DISPLAY and WINEPREFIX for them. On
# failure it returns 1 with the reason in $wine_session_error. Everything goes when the script
# exits.

wine_session_work=""
wine_session_xvfb=""
wine_session_error=""

end_wine_session()
{
    [ -n "$wine_session_work" ] || return 0
    WINEPREFIX="$wine_session_work/prefix" wineserver -k > /dev/null 2>&1 || true
    [ -n "$wine_session_xvfb" ] && kill "$wine_session_xvfb" 2> /dev/null || true
    rm -rf "$wine_session_work"
}

start_wine_session()
{
    wine_session_work="$(mktemp -d)"
    trap end_wine_session EXIT

    exec 9> "$wine_session_work/display"
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp > "$wine_session_work/xvfb.log" 2>&1 &
    wine_session_xvfb=$!
    exec 9>&-

    for _ in $(seq 1 100); do
        [ -s "$wine_session_work/display" ] && break
        sleep 0.1
    done

    if [ ! -s "$wine_session_work/display" ]; then
        wine_session_error="Xvfb did not start ($(cat "$wine_session_work/xvfb.log"))"
        return 1
    fi

    export DISPLAY=":$(head -n 1 "$wine_session_work/display")"
    export WINEPREFIX="$wine_session_work/prefix" WINEDEBUG=-all
    mkdir -p "$WINEPREFIX"

    if ! wineserver -p; then
        wine_session_error="wineserver does not start"
        return 1
    fi

    if ! WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i > "$wine_session_work/wineboot.log" 2>&1; then
        wine_session_error="wineboot failed: $(tail -n 3 "$wine_session_work/wineboot.log")"
        return 1
    fi
}
