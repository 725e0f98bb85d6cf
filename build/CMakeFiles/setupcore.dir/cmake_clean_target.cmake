file(REMOVE_RECURSE
  "libsetupcore.a"
)
