# The CLI test scripts' one assertion: check NAME EXPECTED ACTUAL counts a
# pass or prints the difference; finish reports and sets the exit status.
passed=0
failed=0
check() {  # name, expected, actual
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
