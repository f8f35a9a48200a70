# SPDX-License-Identifier: MIT
# Makes the page: page.html with the program's script inlined where it says
# {{{ SCRIPT }}}, so that the page is one file (the wasm is either embedded
# in the script or fetched from beside the page).
#   cmake -D SCRIPT=cutcube.js -D PAGE=page.html -D OUTPUT=cutcube.html -P page.cmake
file(READ ${PAGE} page)
file(READ ${SCRIPT} script)
string(REPLACE "{{{ SCRIPT }}}" "<script>\n${script}</script>" page "${page}")
file(WRITE ${OUTPUT} "${page}")
