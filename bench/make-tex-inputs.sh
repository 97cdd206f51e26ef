#!/usr/bin/env bash
# Makes two real TeX documents for the benchmark, from generated sources:
#   plain.dvi  about 3000 pages of dense text typeset by plain TeX (about 42 MB)
#   book.dvi   a LaTeX book of about 1150 pages (about 5.6 MB)
# Usage: bench/make-tex-inputs.sh DIRECTORY. Needs tex and latex (Debian:
# texlive-base and texlive-latex-base). The words come from a fixed
# pseudo-random sequence, so the same TeX gives the same files.
set -euo pipefail
Dir=${1:?usage: bench/make-tex-inputs.sh DIRECTORY}
mkdir -p "$Dir"
cd "$Dir"

# Words of 1 to 11 letters from a linear congruential sequence; every few
# hundred words a change of font, some mathematics or a rule.
words() { # COUNT SEED MODE(plain|latex)
  awk -v n="$1" -v seed="$2" -v mode="$3" 'BEGIN {
    s = seed; letters = "etaoinshrdlcumwfgypbvkjxqz"
    for (i = 1; i <= n; i++) {
      s = (s * 1103515245 + 12345) % 2147483648; len = 1 + int(s / 65536) % 11
      w = ""
      for (j = 0; j < len; j++) {
        s = (s * 1103515245 + 12345) % 2147483648
        r = int(s / 65536) % 100; w = w substr(letters, 1 + int(r * r / 385), 1)
      }
      if (i % 97 == 0) w = w "."
      if (i % 389 == 0) w = (mode == "plain" ? "{\\bf " w "}" : "\\textbf{" w "}")
      if (i % 577 == 0) w = (mode == "plain" ? "{\\it " w "}" : "\\emph{" w "}")
      if (i % 811 == 0) w = "$x_{" i % 10 "}^2+\\alpha\\beta=\\sum_{k=1}^n k$"
      printf "%s%s", w, (i % 14 == 0 ? "\n" : " ")
      if (i % 1800 == 0) printf "\n\n"
    }
  }'
}

# Plain TeX: small type on a large page, so that each page holds about 14 KB.
{
  echo '\hsize=7.5in \vsize=5.55in \hoffset=-0.5in \voffset=-0.5in'
  echo '\font\tiny=cmr5 \tiny \baselineskip=6pt \parskip=2pt plus 1pt'
  echo '\tolerance=10000 \hbadness=10000 \vbadness=10000'
  words 4720000 7 plain
  echo '\bye'
} >plain.tex
tex -interaction=batchmode plain.tex >/dev/null || { tail -20 plain.log >&2; exit 1; }

# LaTeX: a book with chapters and sections.
{
  echo '\documentclass{book}\begin{document}\tableofcontents'
  for ((c = 1; c <= 60; c++)); do
    echo "\\chapter{Chapter $c}"
    for ((s = 1; s <= 6; s++)); do
      echo "\\section{Section $c.$s}"
      words 1420 $((c * 100 + s)) latex
      echo
    done
  done
  echo '\end{document}'
} >book.tex
for Pass in 1 2; do
  latex -interaction=batchmode book.tex >/dev/null || { tail -20 book.log >&2; exit 1; }
done
ls -l plain.dvi book.dvi
