# Runs at install time (cmake --install), when the prefix is known: writes the desktop entry with
# the installed program's own path, so that the launcher starts this copy wherever the prefix is,
# even where the prefix's bin folder is not on PATH (~/.local/bin on many desktops).
#
# Set by the install rule: TOLVANE_DESKTOP_TEMPLATE, TOLVANE_DESKTOP_STAGING, TOLVANE_INSTALL_BINDIR,
# TOLVANE_INSTALL_DATADIR.

function(tolvane_absolute folder out)
  if(IS_ABSOLUTE "${folder}")
    set(${out} "${folder}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${folder}" PARENT_SCOPE)
  endif()
endfunction()

tolvane_absolute("${TOLVANE_INSTALL_BINDIR}" bindir)
tolvane_absolute("${TOLVANE_INSTALL_DATADIR}" datadir)
set(program "${bindir}/tolvane")
if(program MATCHES "[\n\r]")
  message(FATAL_ERROR "The install prefix has a line break in it; a desktop entry cannot name it.")
endif()

# The Exec value by the Desktop Entry rules: "%" doubled; an argument with a reserved character
# quoted, with ", `, $ and \ escaped inside the quotes; then the escapes of every string value.
string(REPLACE "%" "%%" exec "${program}")
set(reserved " " "\t" "\"" "'" "\\" ">" "<" "~" "|" "&" "$" "*" "?" "#" "(" ")" "`" "=")
set(quote FALSE)
foreach(character IN LISTS reserved)
  string(FIND "${exec}" "${character}" at)
  if(NOT at EQUAL -1)
    set(quote TRUE)
  endif()
endforeach()
string(FIND "${exec}" ";" at)
if(NOT at EQUAL -1)
  set(quote TRUE)
endif()
if(quote)
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\t" "\\t" exec "${exec}")

file(READ "${TOLVANE_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@TOLVANE_EXEC@" "${exec}" entry "${entry}")
# Each install stages its entry in a file of its own, installed under the entry's name: installs from
# one build folder into different prefixes at the same time would otherwise write one file and
# install each other's entry. Nothing is shared between them, so each removes all it staged.
string(MD5 destination "$ENV{DESTDIR}${datadir}")
string(RANDOM LENGTH 12 token)
set(staged "${TOLVANE_DESKTOP_STAGING}/tolvane-${destination}-${token}.desktop")
file(WRITE "${staged}" "${entry}")
file(INSTALL "${staged}" DESTINATION "${datadir}/applications" RENAME "tolvane.desktop")
file(REMOVE "${staged}")

# Earlier installs staged in a shared folder and left it behind empty. No install writes there any
# more, so an empty one can go without racing another install.
set(leftover "${TOLVANE_DESKTOP_STAGING}/install-staging")
if(IS_DIRECTORY "${leftover}")
  file(GLOB remains LIST_DIRECTORIES true "${leftover}/*" "${leftover}/.*")
  if(NOT remains)
    file(REMOVE_RECURSE "${leftover}")
  endif()
endif()
