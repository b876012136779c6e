# The Debian package's own layout, made in cpack's staging tree after the
# ordinary install rules (a plain `cmake --install` leaves the tree as it
# is): the game in games/ as the games section wants, stripped as Debian
# strips; the manual page and a Debian changelog compressed with gzip -9n;
# the licence as a machine-readable copyright file built from LICENSE.
#
# cpack installs each component on its own: the game (package brickduel)
# and the server program (package brickduel-server, in libexec where the
# game finds it), each with its own copyright file and changelog.
#
# Set by the install rules before this script: BRICKDUEL_SOURCE_DIR,
# BRICKDUEL_VERSION, BRICKDUEL_MAINTAINER, BRICKDUEL_STRIP,
# BRICKDUEL_SERVER_DIR. Only cpack sets BRICKDUEL_DEBIAN_LAYOUT
# (CPACK_CUSTOM_INSTALL_VARIABLES).
#
# What lintian --pedantic still says of the package, kept on purpose (no
# errors; tests/install/deb_package.sh fails on any):
#   W copyright-without-copyright-notice: lintian wants years beside the
#     holder, and LICENSE names none; the copyright file copies LICENSE
#     rather than invent them.
#   I hardening-no-bindnow, hardening-no-fortify-functions: the package is
#     built with the project's own compiler flags, not dpkg-buildflags.
if(NOT BRICKDUEL_DEBIAN_LAYOUT)
  return()
endif()

set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(CMAKE_INSTALL_COMPONENT STREQUAL "server")
  set(package brickduel-server)
else()
  set(package brickduel)
endif()
set(doc "${root}/share/doc/${package}")

function(gzip_best file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${file} failed")
  endif()
endfunction()

# Debian's strip: no .comment or .note sections.
function(strip_program file)
  if(BRICKDUEL_STRIP)
    execute_process(COMMAND "${BRICKDUEL_STRIP}" --remove-section=.comment --remove-section=.note
                            --strip-unneeded "${file}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "strip ${file} failed")
    endif()
  endif()
endfunction()

if(package STREQUAL "brickduel")
  # The game: /usr/games.
  file(MAKE_DIRECTORY "${root}/games")
  file(RENAME "${root}/bin/brickduel" "${root}/games/brickduel")
  file(GLOB left "${root}/bin/*")
  if(NOT left)
    file(REMOVE_RECURSE "${root}/bin")
  endif()
  strip_program("${root}/games/brickduel")
  gzip_best("${root}/share/man/man6/brickduel.6")
else()
  strip_program("${root}/${BRICKDUEL_SERVER_DIR}/brickduel-server")
  file(MAKE_DIRECTORY "${doc}")
endif()

# copyright in the machine-readable format: the licence text of LICENSE,
# under Debian's name for the MIT licence's Expat wording.
file(STRINGS "${BRICKDUEL_SOURCE_DIR}/LICENSE" licence)
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
string(APPEND copyright "Upstream-Name: brickduel\n\n")
set(holder "")
set(text "")
foreach(line IN LISTS licence)
  if(line MATCHES "^Copyright (\\(c\\) )?(.*)$")
    set(holder "${CMAKE_MATCH_2}")
  elseif(line MATCHES "^MIT License$")
  elseif(line STREQUAL "")
    string(APPEND text " .\n")
  else()
    string(APPEND text " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^( \\.\n)+" "" text "${text}")
string(REGEX REPLACE "( \\.\n)+$" "" text "${text}")
string(REGEX REPLACE "( \\.\n)+" " .\n" text "${text}")
if(holder STREQUAL "")
  message(FATAL_ERROR "LICENSE names no copyright holder")
endif()
string(APPEND copyright "Files: *\nCopyright: ${holder}\nLicense: Expat\n${text}")
file(WRITE "${doc}/copyright" "${copyright}")
file(REMOVE "${doc}/LICENSE")

# A native package's changelog, in Debian's format; its date is the build's
# (SOURCE_DATE_EPOCH when set, for reproducible packages).
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog"
  "brickduel (${BRICKDUEL_VERSION}) unstable; urgency=medium\n\n"
  "  * Packaged from the project's own build (make deb).\n\n"
  " -- ${BRICKDUEL_MAINTAINER}  ${date}\n")
gzip_best("${doc}/changelog")
