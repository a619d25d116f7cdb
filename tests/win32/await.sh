# Sourced by the Wine tests' scripts (POSIX sh and bash alike).
# await CONDITION: polls up to 30 s for CONDITION (a shell command) to succeed.
await() {
  await_tries=0
  while [ "$await_tries" -lt 300 ]; do
    eval "$1" && return 0
    sleep 0.1
    await_tries=$((await_tries + 1))
  done
  return 1
}
