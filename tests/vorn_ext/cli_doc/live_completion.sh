#!/usr/bin/env bash
# Completes a subcommand and an option value live in a shell running under
# tmux, with a generated completion script loaded.
#
#   live_completion.sh SHELL SCRIPT [COMMAND TYPED1 EXPECT1 TYPED2 EXPECT2]
#
# Without the last five arguments the command is "mytool" and the cases are
# those of the toolkit's sample spec. EXPECT is an extended regex of the
# completed line.
#
# The shell starts with an empty environment, its own HOME and no rc files, on
# a private tmux server, so nothing of the user's setup takes part. Every wait
# is bounded. Exit status: 0 when both completions appear, 1 otherwise (the
# screen is printed), 77 when the shell or tmux is missing.
set -u
shell="$1"
script="$2"
cmd="${3:-mytool}"
typed1="${4:-mytool re}"
expect1="${5:-mytool render( |\$)}"
typed2="${6:-mytool --color al}"
expect2="${7:-mytool --color always( |\$)}"
command -v tmux >/dev/null 2>&1 || exit 77
shell_path="$(command -v "$shell")" || exit 77

tmp="$(mktemp -d)"
socket="$tmp/tmux.sock"
cleanup() {
  tmux -S "$socket" kill-server >/dev/null 2>&1
  # The shells may still be writing their history files: try a few times.
  local i
  for ((i = 0; i < 20; i++)); do
    rm -rf "$tmp" 2>/dev/null && return
    sleep 0.1
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/bin" "$tmp/work" "$tmp/config" "$tmp/data" "$tmp/cache"
printf '#!/bin/sh\nexit 0\n' > "$tmp/bin/$cmd"
chmod +x "$tmp/bin/$cmd"

environment=(env -i "HOME=$tmp" "PATH=$tmp/bin:/usr/bin:/bin" TERM=xterm-256color LANG=C.UTF-8
             "ZDOTDIR=$tmp" "XDG_CONFIG_HOME=$tmp/config" "XDG_DATA_HOME=$tmp/data" "XDG_CACHE_HOME=$tmp/cache")
case "$shell" in
  bash)
    start=("${environment[@]}" "$shell_path" --norc --noprofile)
    setup="PS1='\$ '; source '$script'; echo READY"
    ;;
  zsh)
    start=("${environment[@]}" "$shell_path" -f)
    setup="PS1='\$ '; autoload -Uz compinit; compinit -u -d '$tmp/zcompdump'; source '$script'; echo READY"
    ;;
  fish)
    start=("${environment[@]}" "$shell_path" --no-config)
    setup="function fish_prompt; echo '\$ '; end; set -g fish_greeting; source '$script'; echo READY"
    ;;
  *)
    echo "unknown shell $shell" >&2
    exit 1
    ;;
esac

tm() { tmux -S "$socket" -f /dev/null "$@"; }

screen() { tm capture-pane -p -t live 2>/dev/null; }

# Waits up to 10 s for a line of the screen matching the extended regex.
wait_for() {
  local i
  for ((i = 0; i < 100; i++)); do
    if screen | grep -Eq -- "$1"; then return 0; fi
    sleep 0.1
  done
  echo "== $shell: no line matching '$1' on the screen:" >&2
  screen >&2
  return 1
}

cd "$tmp/work" || exit 1
tm new-session -d -s live -x 120 -y 30 -c "$tmp/work" "${start[@]}" || exit 1
tm send-keys -t live -l "$setup" && tm send-keys -t live Enter
wait_for '^READY$' || exit 1

tm send-keys -t live -l "$typed1" && tm send-keys -t live Tab
wait_for "$expect1" || exit 1
tm send-keys -t live C-u
tm send-keys -t live -l 'echo CLEARED' && tm send-keys -t live Enter
wait_for '^CLEARED$' || exit 1

tm send-keys -t live -l "$typed2" && tm send-keys -t live Tab
wait_for "$expect2" || exit 1
[ -n "${LIVE_COMPLETION_SHOW:-}" ] && screen
exit 0
