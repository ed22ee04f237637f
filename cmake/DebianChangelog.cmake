# Writes Debian's changelog of the packages from the project's CHANGELOG.md:
#
#   cmake -DINPUT=CHANGELOG.md -DOUTPUT=<file> -DPACKAGE=<name> -DVERSION=<version>
#         -DMAINTAINER=<name and address> -P DebianChangelog.cmake
#
# Each "## <version> (<YYYY-MM-DD>)" section becomes one entry, newest first as in the
# Markdown file; each paragraph or list item of it becomes one "*" item, rewrapped to
# Debian's 80 columns, with links reduced to their text. The newest section must be the
# version being packaged.
include(${CMAKE_CURRENT_LIST_DIR}/VelloraWrap.cmake)

# The English day of the week of a Gregorian date (Zeller's congruence).
function(day_of_week out year month day)
  if(month LESS 3)
    math(EXPR month "${month} + 12")
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR century "${year} / 100")
  math(EXPR inCentury "${year} % 100")
  math(EXPR index
    "(${day} + (13 * (${month} + 1)) / 5 + ${inCentury} + ${inCentury} / 4 + ${century} / 4 + 5 * ${century}) % 7")
  set(names Sat Sun Mon Tue Wed Thu Fri)
  list(GET names ${index} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

set(entries "")
set(item "")
set(entryVersion "")
set(entryDate "")
set(firstVersion "")

macro(end_item)
  if(NOT item STREQUAL "")
    string(REGEX REPLACE "\\[([^]]*)\\]\\([^)]*\\)" "\\1" item "${item}")
    vellora_wrap(wrapped "${item}" 80 "  * " "    ")
    string(APPEND entries "${wrapped}\n")
    set(item "")
  endif()
endmacro()

macro(end_entry)
  end_item()
  if(NOT entryVersion STREQUAL "")
    string(APPEND entries "\n -- ${MAINTAINER}  ${entryDate}\n\n")
    set(entryVersion "")
  endif()
endmacro()

# A semicolon would split a line of the list of lines: it stands as the unit separator
# character until the text is written.
string(ASCII 31 separator)
file(READ ${INPUT} text)
string(REPLACE ";" "${separator}" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(lineNumber 0)
foreach(line IN LISTS lines)
  math(EXPR lineNumber "${lineNumber} + 1")
  if(line MATCHES "^## ")
    end_entry()
    if(NOT line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      message(FATAL_ERROR "${INPUT}:${lineNumber}: error: a section heading must read \"## VERSION (YYYY-MM-DD)\"")
    endif()
    set(entryVersion ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_2})
    set(monthText ${CMAKE_MATCH_3})
    set(dayText ${CMAKE_MATCH_4})
    # The month and day without leading zeros, for the arithmetic.
    string(REGEX REPLACE "^0" "" month ${monthText})
    string(REGEX REPLACE "^0" "" day ${dayText})
    day_of_week(weekday ${year} ${month} ${day})
    set(monthNames Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    math(EXPR monthIndex "${month} - 1")
    list(GET monthNames ${monthIndex} monthName)
    set(entryDate "${weekday}, ${dayText} ${monthName} ${year} 00:00:00 +0000")
    if(firstVersion STREQUAL "")
      set(firstVersion ${entryVersion})
    endif()
    string(APPEND entries "${PACKAGE} (${entryVersion}) unstable; urgency=medium\n\n")
  elseif(entryVersion STREQUAL "")
    # The title and anything else before the first version.
  elseif(line MATCHES "^[-*] (.*)$")
    set(start "${CMAKE_MATCH_1}")
    end_item()
    set(item "${start}")
  elseif(line MATCHES "^[ \t]*$")
    end_item()
  else()
    string(APPEND item " ${line}")
  endif()
endforeach()
end_entry()

if(NOT firstVersion STREQUAL VERSION)
  message(FATAL_ERROR "${INPUT}: error: the newest section is \"${firstVersion}\", not the version ${VERSION} being built")
endif()
string(REGEX REPLACE "\n\n$" "\n" entries "${entries}")
string(REPLACE "${separator}" ";" entries "${entries}")
file(WRITE ${OUTPUT} "${entries}")
