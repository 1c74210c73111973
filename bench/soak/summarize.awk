# Turns bench/soak/run's samples into Markdown: with `part=runs`, one table
# of every checkpoint of every run; with `part=growth`, each measure's growth
# from 10 % to the end in every run against its noise.
#
# A sample (tab-separated): run, checkpoint ("10% a", "20%", ..., "100% b"),
# seconds into the run, program KiB, fds, threads, web process KiB, fds,
# threads, calls the simulated system keeps.
#
# Noise is the largest difference between two samples that should agree: the
# same checkpoint in two runs (the page did the same work, so this is how far
# garbage collection, allocators' caches and timing move a figure), and the
# two samples 5 s apart at 10 % or at the end of one run. A measure grew
# beyond noise when it grew by more than that in any run.
BEGIN { FS = "\t" }

function abs(x) { return x < 0 ? -x : x }
function mib(kib) { return sprintf("%.1f", kib / 1024) }
function point(label) { sub(/ [ab]$/, "", label); return label }

{
  rows[++count] = $0
  runs[$1] = 1
  if ($2 !~ / b$/) {
    key = point($2)
    for (c = 4; c <= 9; c++) {
      value = $c + 0
      if (!((key, c) in low) || value < low[key, c]) low[key, c] = value
      if (!((key, c) in high) || value > high[key, c]) high[key, c] = value
    }
  }
  if ($2 ~ / a$/) for (c = 4; c <= 9; c++) first[$1, point($2), c] = $c + 0
  if ($2 ~ / b$/) for (c = 4; c <= 9; c++) {
    apart = abs($c - first[$1, point($2), c])
    if (apart > idle[c]) idle[c] = apart
  }
  if ($2 == "10% a") for (c = 4; c <= 9; c++) start[$1, c] = $c + 0
  if ($2 == "100% a") for (c = 4; c <= 9; c++) finish[$1, c] = $c + 0
}

END {
  if (part == "runs") {
    print "| run | checkpoint | s | program MiB | program fds | program threads | web process MiB | web process fds | web process threads | calls kept by the simulated system |"
    print "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|"
    for (i = 1; i <= count; i++) {
      split(rows[i], f, "\t")
      printf "| %s | %s | %d | %s | %d | %d | %s | %d | %d | %d |\n", f[1], f[2], f[3], mib(f[4]), f[5], f[6], mib(f[7]), f[8], f[9], f[10]
    }
    exit
  }
  n = 0
  for (r in runs) n++
  header = "| measure |"
  rule = "|---|"
  for (r = 1; r <= n; r++) { header = header " run " r ": 10 % → end |"; rule = rule "---:|" }
  print header " noise | |"
  print rule "---:|---|"
  split("program VmRSS|program fds|program threads|web process VmRSS|web process fds|web process threads", names, "|")
  for (c = 4; c <= 9; c++) {
    memory = (c == 4 || c == 7)
    noise = idle[c]
    for (k in low) {
      split(k, pair, SUBSEP)
      if (pair[2] == c && high[k] - low[k] > noise) noise = high[k] - low[k]
    }
    line = "| " names[c - 3] " |"
    grew = 0
    shrank = 0
    for (r = 1; r <= n; r++) {
      growth = finish[r, c] - start[r, c]
      if (growth > noise) grew = 1
      if (growth < -noise) shrank = 1
      if (memory) line = line sprintf(" %s → %s MiB (%+.1f) |", mib(start[r, c]), mib(finish[r, c]), growth / 1024)
      else line = line sprintf(" %d → %d (%+d) |", start[r, c], finish[r, c], growth)
    }
    line = line (memory ? sprintf(" %.1f MiB |", noise / 1024) : sprintf(" %d |", noise))
    print line (grew ? " grew beyond noise |" : shrank ? " shrank beyond noise |" : " within noise |")
  }
}
