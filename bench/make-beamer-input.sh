#!/usr/bin/env bash
# Makes a beamer presentation for the benchmark, from a generated source:
#   beamer.dvi  400 frames for dvipdfmx in the Warsaw theme (about 600 pages),
#               rich in colour specials, forms (the theme's shadings), links
#               and overlays
# Usage: bench/make-beamer-input.sh DIRECTORY. Needs latex with beamer (Debian:
# texlive-latex-base and texlive-latex-recommended). The source is the same
# on every run.
set -euo pipefail
Dir=${1:?usage: bench/make-beamer-input.sh DIRECTORY}
mkdir -p "$Dir"
cd "$Dir"

# Frame f: a title in the shaded headline, an itemize whose items change
# colour, a block and an alert block (shaded and shadowed), a coloured box, a
# link to another frame; every fourth frame uncovers its items in three steps.
awk 'BEGIN {
  print "\\documentclass[dvipdfmx]{beamer}"
  print "\\usetheme{Warsaw}"
  print "\\usecolortheme{whale}"
  print "\\setbeamercovered{transparent}"
  print "\\title{A generated presentation}"
  print "\\subtitle{for timing the page copier}"
  print "\\author{The benchmark}"
  print "\\date{}"
  print "\\begin{document}"
  print "\\begin{frame}\\titlepage\\end{frame}"
  print "\\begin{frame}{Outline}\\tableofcontents\\end{frame}"
  split("red blue green!50!black orange violet teal", Colours, " ")
  for (f = 1; f <= 400; f++) {
    if (f % 20 == 1) printf "\\section{Part %d}\n", (f - 1) / 20 + 1
    if (f % 5 == 1) printf "\\subsection{Group %d}\n", (f - 1) / 5 + 1
    c1 = Colours[f % 6 + 1]; c2 = Colours[(f + 2) % 6 + 1]; c3 = Colours[(f + 4) % 6 + 1]
    Steps = (f % 4 == 0)
    printf "\\begin{frame}{Frame %d}{Colours %s and %s}\\label{frame%d}\n", f, c1, c2, f
    print "\\begin{itemize}"
    for (i = 1; i <= 4; i++) {
      Overlay = Steps ? sprintf("<%d->", i < 3 ? i : 3) : ""
      printf "\\item%s \\textcolor{%s}{Item %d of frame %d} with \\alert{a point} and " \
             "\\textbf{\\textcolor{%s}{bold %d}}\n", Overlay, (i % 2 ? c1 : c2), i, f, c3, i * f
    }
    print "\\end{itemize}"
    printf "\\begin{block}{Block %d}Some text in the block, \\textcolor{%s}{coloured}, " \
           "and \\colorbox{%s!20}{a box}.\\end{block}\n", f, c2, c1
    if (Steps)
      printf "\\only<3>{\\begin{alertblock}{Alert %d}Shown on the last step.\\end{alertblock}}\n", f
    else
      printf "\\begin{exampleblock}{Example %d}See \\hyperlink{frame%d}{frame %d}.\\end{exampleblock}\n",
             f, (f * 7) % 400 + 1, (f * 7) % 400 + 1
    print "\\end{frame}"
  }
  print "\\end{document}"
}' >beamer.tex
for Pass in 1 2; do
  latex -interaction=batchmode beamer.tex >/dev/null || { tail -20 beamer.log >&2; exit 1; }
done
ls -l beamer.dvi
