# SPDX-License-Identifier: MIT
# Makes the page: page.html with the program's script where it says
# {{{ SCRIPT }}}, inlined so that the page is one file (its wasm embedded),
# or, with SOURCE, as a script of that name beside the page, which a
# Content-Security-Policy without 'unsafe-inline' lets run.
#   cmake -D SCRIPT=cutcube.js -D PAGE=page.html -D OUTPUT=cutcube.html [-D SOURCE=cutcube.js] -P page.cmake
file(READ ${PAGE} page)
if(SOURCE)
  set(tag "<script src=\"${SOURCE}\"></script>")
else()
  file(READ ${SCRIPT} script)
  set(tag "<script>\n${script}</script>")
endif()
string(REPLACE "{{{ SCRIPT }}}" "${tag}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
