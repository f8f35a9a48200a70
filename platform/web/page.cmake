# SPDX-License-Identifier: MIT
# Makes the page: page.html with the program's script where it says
# {{{ SCRIPT }}} and its stylesheet and icons where it says {{{ HEAD }}}.
# Without SOURCE everything is inlined, so that the page is one file (its wasm
# embedded, its icon a data: URL); with SOURCE, the script of that name, the
# stylesheet and the icons are files beside the page, which a
# Content-Security-Policy without 'unsafe-inline' or data: lets load, with a
# web app manifest and a service worker.
#   cmake -D SCRIPT=cutcube.js -D PAGE=page.html -D STYLE=page.css -D ICON=icon.svg
#         -D OUTPUT=cutcube.html [-D SOURCE=cutcube.js] -P page.cmake
file(READ ${PAGE} page)
file(READ ${STYLE} style)
if(SOURCE)
  set(script "<script src=\"${SOURCE}\"></script>")
  set(head "<link rel=\"stylesheet\" href=\"cutcube.css\">
<link rel=\"icon\" href=\"icon.svg\" type=\"image/svg+xml\">
<link rel=\"apple-touch-icon\" href=\"icon-180.png\">
<link rel=\"manifest\" href=\"cutcube.webmanifest\">")
else()
  file(READ ${SCRIPT} script)
  set(script "<script>\n${script}</script>")
  file(READ ${ICON} icon)
  string(STRIP "${icon}" icon)
  string(REPLACE "\"" "'" icon "${icon}")
  string(REPLACE "#" "%23" icon "${icon}")
  string(REPLACE "<" "%3C" icon "${icon}")
  string(REPLACE ">" "%3E" icon "${icon}")
  string(REGEX REPLACE "/\\*[^*]*\\*/\n" "" style "${style}")
  set(head "<link rel=\"icon\" href=\"data:image/svg+xml,${icon}\">\n<style>\n${style}</style>")
endif()
string(REPLACE "{{{ HEAD }}}" "${head}" page "${page}")
string(REPLACE "{{{ SCRIPT }}}" "${script}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
