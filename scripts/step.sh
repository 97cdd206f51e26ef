# step NAME COMMAND...: runs COMMAND between two lines that name the step, the
# second with the seconds it took. Sourced by the scripts that run steps.
step() {
  local name="$1" start=$SECONDS
  shift
  echo "== $name"
  "$@"
  echo "== $name: $((SECONDS - start)) s"
}
